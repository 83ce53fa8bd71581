#include "textcore/VoiceL10n.h"
#include "textcore/VoicePushToTalkShortcut.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kiv {
namespace {

using Mods = VoiceShortcutModifiers;
using Validation = VoicePushToTalkShortcut::Validation;

TEST(VoicePushToTalkShortcutTest, ValidationFollowsCheckOrder) {
  struct Case {
    const char* name;
    std::uint16_t keyCode;
    VoiceShortcutModifiers modifiers;
    Validation expected;
  };
  const Case cases[] = {
      {"right Command alone", 54, Mods::command, Validation::valid},
      {"Option-Space, the old default", 49, Mods::option, Validation::valid},
      {"Shift-Option-Space", 49, {Mods::option, Mods::shift}, Validation::reservedForExactUndo},
      {"Shift-Option-Command-Space", 49, {Mods::option, Mods::shift, Mods::command}, Validation::valid},
      {"Command-Space", 49, Mods::command, Validation::valid},
      {"Space alone", 49, Mods{}, Validation::modifierRequired},
      {"key code past the keyboard", 128, Mods::command, Validation::keyCodeOutOfRange},
      {"out of range wins over bad modifiers", 200, Mods(std::uint8_t{0xF0}), Validation::keyCodeOutOfRange},
      {"unknown modifier bit", 0, Mods(std::uint8_t{16}), Validation::unsupportedModifiers},
      {"unknown bit on right Command", 54, Mods(std::uint8_t{8 | 16}), Validation::unsupportedModifiers},
      {"right Command with Shift", 54, {Mods::command, Mods::shift}, Validation::modifierKey},
      {"right Command with nothing", 54, Mods{}, Validation::modifierKey},
      {"left Command as main key", 55, Mods::command, Validation::modifierKey},
      {"Function key as main key", 63, Mods::control, Validation::modifierKey},
      {"F5 alone", 96, Mods{}, Validation::valid},
      {"F1 alone", 122, Mods{}, Validation::valid},
      {"F20 alone", 90, Mods{}, Validation::valid},
      {"letter A alone", 0, Mods{}, Validation::modifierRequired},
      {"Control-A", 0, Mods::control, Validation::valid},
      {"highest key code with Option", 127, Mods::option, Validation::valid},
  };
  for (const auto& c : cases) {
    VoicePushToTalkShortcut s(c.keyCode, c.modifiers);
    EXPECT_EQ(s.validation(), c.expected) << c.name;
    EXPECT_EQ(s.isValid(), c.expected == Validation::valid) << c.name;
  }
  EXPECT_EQ(VoicePushToTalkShortcut::exactUndo.validation(), Validation::reservedForExactUndo);
  EXPECT_TRUE(VoicePushToTalkShortcut::defaultShortcut.isValid());
  EXPECT_TRUE(VoicePushToTalkShortcut::legacyOptionSpace.isValid());
}

TEST(VoicePushToTalkShortcutTest, OnlyExactRightCommandIsModifierOnly) {
  EXPECT_EQ(VoicePushToTalkShortcut::defaultShortcut.modifierOnlyKey(),
            VoicePushToTalkShortcut::ModifierOnlyKey::rightCommand);
  EXPECT_EQ(VoicePushToTalkShortcut(54, {Mods::command, Mods::shift}).modifierOnlyKey(), std::nullopt);
  EXPECT_EQ(VoicePushToTalkShortcut(55, Mods::command).modifierOnlyKey(), std::nullopt);
  EXPECT_EQ(VoicePushToTalkShortcut(54, Mods{}).modifierOnlyKey(), std::nullopt);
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
  EXPECT_EQ((Mods{Mods::option, Mods::shift}).rawValue, 6);
  EXPECT_EQ(Mods::allowed, (Mods{Mods::control, Mods::option, Mods::shift, Mods::command}));

  Mods m;
  EXPECT_TRUE(m.isEmpty());
  EXPECT_TRUE(m.insert(Mods::shift));
  EXPECT_FALSE(m.insert(Mods::shift));
  EXPECT_EQ(m.update(Mods::command), std::nullopt);
  EXPECT_EQ(m.update(Mods::command), Mods::command);
  EXPECT_EQ(m.remove(Mods::option), std::nullopt);
  EXPECT_EQ(m.remove(Mods{Mods::shift, Mods::option}), Mods::shift);
  EXPECT_EQ(m, Mods::command);

  Mods a{Mods::control, Mods::shift};
  Mods b{Mods::shift, Mods::command};
  EXPECT_EQ(a.unionWith(b).rawValue, 13);
  EXPECT_EQ(a.intersection(b), Mods::shift);
  EXPECT_EQ(a.symmetricDifference(b), (Mods{Mods::control, Mods::command}));
  EXPECT_EQ(a.subtracting(b), Mods::control);
  EXPECT_TRUE(Mods::shift.isSubset(a));
  EXPECT_FALSE(b.isSubset(a));
  EXPECT_TRUE(Mods::option.isDisjoint(a));
  EXPECT_TRUE(a.contains(Mods::control));
  Mods c = a;
  c.subtract(Mods::control);
  EXPECT_EQ(c, Mods::shift);
  c.formSymmetricDifference(b);
  EXPECT_EQ(c, Mods::command);

  // Unknown high bits are kept so that validation can refuse them.
  EXPECT_EQ(Mods(std::uint8_t{0xFF}).rawValue, 0xFF);
}

TEST(VoicePushToTalkShortcutTest, EqualityAndHashingUseBothFields) {
  std::unordered_set<VoicePushToTalkShortcut> set{VoicePushToTalkShortcut::legacyOptionSpace,
                                                  VoicePushToTalkShortcut::exactUndo};
  EXPECT_TRUE(set.contains(VoicePushToTalkShortcut(49, Mods::option)));
  EXPECT_FALSE(set.contains(VoicePushToTalkShortcut(49, Mods::shift)));
  EXPECT_NE(VoicePushToTalkShortcut(49, Mods::option), VoicePushToTalkShortcut(50, Mods::option));
}

TEST(VoicePushToTalkShortcutTest, RefusalSentencesGoThroughLocalization) {
  EXPECT_EQ(localizedErrorDescription(Validation::valid), std::nullopt);
  EXPECT_EQ(localizedErrorDescription(Validation::keyCodeOutOfRange), "That shortcut is not supported.");
  EXPECT_EQ(localizedErrorDescription(Validation::unsupportedModifiers), "That shortcut is not supported.");
  EXPECT_EQ(localizedErrorDescription(Validation::modifierKey),
            "Only Right Command can be used by itself. Choose a key combination otherwise.");
  EXPECT_EQ(localizedErrorDescription(Validation::modifierRequired),
            "Add Command, Control, Option, or Shift. F1–F20 may be used alone.");
  EXPECT_EQ(localizedErrorDescription(Validation::reservedForExactUndo), "That shortcut is reserved for Exact Undo.");

  VoiceL10n::setTable({{"That shortcut is reserved for Exact Undo.", "Réservé à l’annulation exacte."}});
  EXPECT_EQ(localizedErrorDescription(Validation::reservedForExactUndo), "Réservé à l’annulation exacte.");
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
