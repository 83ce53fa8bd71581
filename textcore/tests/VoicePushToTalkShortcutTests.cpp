#include "textcore/VoiceL10n.h"
#include "textcore/VoicePushToTalkShortcut.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kiv {
namespace {

using M = VoiceShortcutModifiers;
using V = VoicePushToTalkShortcut::Validation;

TEST(VoicePushToTalkShortcutTest, ValidationFollowsCheckOrder) {
  struct Case {
    const char* name;
    std::uint16_t keyCode;
    VoiceShortcutModifiers modifiers;
    V expected;
  };
  const Case cases[] = {
      {"right Command alone", 54, M::command, V::valid},
      {"Option-Space, the old default", 49, M::option, V::valid},
      {"Shift-Option-Space", 49, {M::option, M::shift}, V::reservedForExactUndo},
      {"Shift-Option-Command-Space", 49, {M::option, M::shift, M::command}, V::valid},
      {"Command-Space", 49, M::command, V::valid},
      {"Space alone", 49, M{}, V::modifierRequired},
      {"key code past the keyboard", 128, M::command, V::keyCodeOutOfRange},
      {"out of range wins over bad modifiers", 200, M(std::uint8_t{0xF0}), V::keyCodeOutOfRange},
      {"unknown modifier bit", 0, M(std::uint8_t{16}), V::unsupportedModifiers},
      {"unknown bit on right Command", 54, M(std::uint8_t{8 | 16}), V::unsupportedModifiers},
      {"right Command with Shift", 54, {M::command, M::shift}, V::modifierKey},
      {"right Command with nothing", 54, M{}, V::modifierKey},
      {"left Command as main key", 55, M::command, V::modifierKey},
      {"Function key as main key", 63, M::control, V::modifierKey},
      {"F5 alone", 96, M{}, V::valid},
      {"F1 alone", 122, M{}, V::valid},
      {"F20 alone", 90, M{}, V::valid},
      {"letter A alone", 0, M{}, V::modifierRequired},
      {"Control-A", 0, M::control, V::valid},
      {"highest key code with Option", 127, M::option, V::valid},
  };
  for (const auto& c : cases) {
    VoicePushToTalkShortcut s(c.keyCode, c.modifiers);
    EXPECT_EQ(s.validation(), c.expected) << c.name;
    EXPECT_EQ(s.isValid(), c.expected == V::valid) << c.name;
  }
  EXPECT_EQ(VoicePushToTalkShortcut::exactUndo.validation(), V::reservedForExactUndo);
  EXPECT_TRUE(VoicePushToTalkShortcut::defaultShortcut.isValid());
  EXPECT_TRUE(VoicePushToTalkShortcut::legacyOptionSpace.isValid());
}

TEST(VoicePushToTalkShortcutTest, OnlyExactRightCommandIsModifierOnly) {
  EXPECT_EQ(VoicePushToTalkShortcut::defaultShortcut.modifierOnlyKey(),
            VoicePushToTalkShortcut::ModifierOnlyKey::rightCommand);
  EXPECT_EQ(VoicePushToTalkShortcut(54, {M::command, M::shift}).modifierOnlyKey(), std::nullopt);
  EXPECT_EQ(VoicePushToTalkShortcut(55, M::command).modifierOnlyKey(), std::nullopt);
  EXPECT_EQ(VoicePushToTalkShortcut(54, M{}).modifierOnlyKey(), std::nullopt);
}

TEST(VoicePushToTalkShortcutTest, KeyCodeSets) {
  const auto& modifiers = VoicePushToTalkShortcut::modifierKeyCodes();
  EXPECT_EQ(modifiers, (std::set<std::uint16_t>{54, 55, 56, 57, 58, 59, 60, 61, 62, 63}));
  const auto& functions = VoicePushToTalkShortcut::functionKeyCodes();
  EXPECT_EQ(functions.size(), 20u);
  for (std::uint16_t code : {122, 90, 64, 79, 80, 106}) EXPECT_TRUE(functions.contains(code)) << code;
  EXPECT_FALSE(functions.contains(49));
}

TEST(VoicePushToTalkShortcutTest, ModifierSetAlgebra) {
  EXPECT_EQ((M{M::option, M::shift}).rawValue, 6);
  EXPECT_EQ(M::allowed, (M{M::control, M::option, M::shift, M::command}));

  M m;
  EXPECT_TRUE(m.isEmpty());
  EXPECT_TRUE(m.insert(M::shift));
  EXPECT_FALSE(m.insert(M::shift));
  EXPECT_EQ(m.update(M::command), std::nullopt);
  EXPECT_EQ(m.update(M::command), M::command);
  EXPECT_EQ(m.remove(M::option), std::nullopt);
  EXPECT_EQ(m.remove(M{M::shift, M::option}), M::shift);
  EXPECT_EQ(m, M::command);

  M a{M::control, M::shift};
  M b{M::shift, M::command};
  EXPECT_EQ(a.unionWith(b).rawValue, 13);
  EXPECT_EQ(a.intersection(b), M::shift);
  EXPECT_EQ(a.symmetricDifference(b), (M{M::control, M::command}));
  EXPECT_EQ(a.subtracting(b), M::control);
  EXPECT_TRUE(M::shift.isSubset(a));
  EXPECT_FALSE(b.isSubset(a));
  EXPECT_TRUE(M::option.isDisjoint(a));
  EXPECT_TRUE(a.contains(M::control));
  M c = a;
  c.subtract(M::control);
  EXPECT_EQ(c, M::shift);
  c.formSymmetricDifference(b);
  EXPECT_EQ(c, M::command);

  // Unknown high bits are kept so that validation can refuse them.
  EXPECT_EQ(M(std::uint8_t{0xFF}).rawValue, 0xFF);
}

TEST(VoicePushToTalkShortcutTest, EqualityAndHashingUseBothFields) {
  std::unordered_set<VoicePushToTalkShortcut> set{VoicePushToTalkShortcut::legacyOptionSpace,
                                                  VoicePushToTalkShortcut::exactUndo};
  EXPECT_TRUE(set.contains(VoicePushToTalkShortcut(49, M::option)));
  EXPECT_FALSE(set.contains(VoicePushToTalkShortcut(49, M::shift)));
  EXPECT_NE(VoicePushToTalkShortcut(49, M::option), VoicePushToTalkShortcut(50, M::option));
}

TEST(VoicePushToTalkShortcutTest, RefusalSentencesGoThroughLocalization) {
  EXPECT_EQ(localizedErrorDescription(V::valid), std::nullopt);
  EXPECT_EQ(localizedErrorDescription(V::keyCodeOutOfRange), "That shortcut is not supported.");
  EXPECT_EQ(localizedErrorDescription(V::unsupportedModifiers), "That shortcut is not supported.");
  EXPECT_EQ(localizedErrorDescription(V::modifierKey),
            "Only Right Command can be used by itself. Choose a key combination otherwise.");
  EXPECT_EQ(localizedErrorDescription(V::modifierRequired),
            "Add Command, Control, Option, or Shift. F1–F20 may be used alone.");
  EXPECT_EQ(localizedErrorDescription(V::reservedForExactUndo), "That shortcut is reserved for Exact Undo.");

  VoiceL10n::setTable({{"That shortcut is reserved for Exact Undo.", "Réservé à l’annulation exacte."}});
  EXPECT_EQ(localizedErrorDescription(V::reservedForExactUndo), "Réservé à l’annulation exacte.");
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
