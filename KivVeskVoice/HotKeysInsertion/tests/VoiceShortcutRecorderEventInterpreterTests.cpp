#include "KivVeskVoice/HotKeysInsertion/VoiceShortcutRecorderEventInterpreter.h"

#include <gtest/gtest.h>

#include "platform/EventModifierFlags.h"

namespace kiv {
namespace {

using M = VoiceShortcutModifiers;
using D = VoiceShortcutRecorderInputDecision;
namespace F = EventModifierFlags;
namespace I = VoiceShortcutRecorderEventInterpreter;

D shortcut(std::uint16_t keyCode, M modifiers) { return D::Shortcut{VoicePushToTalkShortcut(keyCode, modifiers)}; }

TEST(VoiceShortcutRecorderEventInterpreterTest, ModifierDecisions) {
  struct Case {
    const char* name;
    std::uint16_t keyCode;
    std::uint64_t flags;
    D expected;
  };
  const Case cases[] = {
      {"right Command alone is the default", 54, F::command | F::rightCommandKey,
       D::Shortcut{VoicePushToTalkShortcut::defaultShortcut}},
      {"left Command alone", 55, F::command | F::leftCommandKey, shortcut(55, M::command)},
      {"Shift", 56, F::shift, shortcut(56, M::shift)},
      {"right Shift", 60, F::shift, shortcut(60, M::shift)},
      {"Option", 58, F::option, shortcut(58, M::option)},
      {"right Option", 61, F::option, shortcut(61, M::option)},
      {"Control", 59, F::control, shortcut(59, M::control)},
      {"right Control", 62, F::control, shortcut(62, M::control)},
      {"a second modifier joins the first", 56, F::shift | F::command, shortcut(56, {M::shift, M::command})},
      {"right Command while Shift is held", 54, F::command | F::shift, shortcut(54, {M::command, M::shift})},
      {"Function alone carries no modifier", 63, F::function, shortcut(63, M{})},
      {"Function with Shift held", 63, F::function | F::shift, shortcut(63, M::shift)},
      {"another modifier while Function is held", 56, F::shift | F::function, D::Ignore{}},
      {"a release", 54, 0, D::Ignore{}},
      {"release of Shift while Command stays down", 56, F::command, D::Ignore{}},
      {"Caps Lock", 57, F::capsLock, D::Ignore{}},
      {"not a modifier key", 0, F::command, D::Ignore{}},
      {"just past the modifier keys", 64, F::command, D::Ignore{}},
      {"just before them", 53, F::command, D::Ignore{}},
      {"caps lock and keypad flags are not modifiers", 55, F::command | F::capsLock | F::numericPad,
       shortcut(55, M::command)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(I::modifierDecision(c.keyCode, c.flags), c.expected);
  }
}

TEST(VoiceShortcutRecorderEventInterpreterTest, KeyDownDecisions) {
  struct Case {
    const char* name;
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool isRepeat;
    D expected;
  };
  const Case cases[] = {
      {"auto-repeat", 40, F::command, true, D::Ignore{}},
      {"auto-repeat of Escape", 53, 0, true, D::Ignore{}},
      {"Command-K", 40, F::command, false, shortcut(40, M::command)},
      {"all four modifiers", 0, F::control | F::option | F::shift | F::command, false, shortcut(0, M::allowed)},
      {"Escape cancels", 53, 0, false, D::Cancel{}},
      {"Delete restores the default", 51, 0, false, D::RestoreDefault{}},
      {"Forward Delete restores the default", 117, 0, false, D::RestoreDefault{}},
      {"Command-Delete is a shortcut", 51, F::command, false, shortcut(51, M::command)},
      {"Option-Escape is a shortcut", 53, F::option, false, shortcut(53, M::option)},
      {"A alone, for validation to refuse", 0, 0, false, shortcut(0, M{})},
      {"F13 alone", 105, 0, false, shortcut(105, M{})},
      {"Function flag alone is no modifier", 0, F::function, false, shortcut(0, M{})},
      {"Function does not make Escape a shortcut", 53, F::function, false, D::Cancel{}},
      {"Option-Shift-Space", 49, F::option | F::shift, false, shortcut(49, {M::option, M::shift})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(I::keyDownDecision(c.keyCode, c.flags, c.isRepeat), c.expected);
  }
}

}  // namespace
}  // namespace kiv
