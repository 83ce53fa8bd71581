#include "platform/X11KeyTable.h"

#include <gtest/gtest.h>

#include "platform/EventModifierFlags.h"

namespace kiv {
namespace {

namespace X = X11KeyTable;
namespace F = EventModifierFlags;

TEST(X11KeyTableTest, KeysMatchByPosition) {
  struct Case {
    const char* name;
    std::uint32_t x11;
    std::uint16_t virtualKey;
  };
  const Case cases[] = {
      {"A", 38, 0},           {"V", 55, 9},          {"K", 45, 40},        {"period", 60, 47},
      {"Escape", 9, 53},      {"Backspace", 22, 51}, {"Delete", 119, 117}, {"Space", 65, 49},
      {"left Ctrl", 37, 55},  {"right Ctrl", 105, 54}, {"left Alt", 64, 58}, {"right Alt", 108, 61},
      {"left Super", 133, 59}, {"right Super", 134, 62}, {"Caps Lock", 66, 57}, {"F1", 67, 122},
      {"F13", 191, 105},      {"F20", 198, 90},      {"keypad minus", 82, 78}, {"keypad Enter", 104, 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(X::virtualKeyCode(c.x11), c.virtualKey);
    EXPECT_EQ(X::x11KeyCode(c.virtualKey), c.x11);
  }
}

TEST(X11KeyTableTest, ReadsBothWaysAndLeavesGapsEmpty) {
  int mapped = 0;
  for (std::uint32_t x11 = 0; x11 < 300; ++x11) {
    if (auto vk = X::virtualKeyCode(x11)) {
      ++mapped;
      EXPECT_EQ(X::x11KeyCode(*vk), x11);
    }
  }
  EXPECT_GT(mapped, 100);
  EXPECT_EQ(X::virtualKeyCode(0), std::nullopt);
  EXPECT_EQ(X::x11KeyCode(63), std::nullopt);   // Function has no X key
  EXPECT_EQ(X::x11KeyCode(128), std::nullopt);  // past the virtual keys
  EXPECT_EQ(X::x11KeyCode(0xFFFF), std::nullopt);
}

TEST(X11KeyTableTest, ModifierStateAndFlags) {
  struct Case {
    const char* name;
    std::uint32_t xState;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {"Ctrl is Command", X::controlMask, F::command},
      {"Alt is Option", X::mod1Mask, F::option},
      {"Super is Control", X::mod4Mask, F::control},
      {"Shift", X::shiftMask, F::shift},
      {"Lock", X::lockMask, F::capsLock},
      {"all", X::controlMask | X::mod1Mask | X::mod4Mask | X::shiftMask, F::command | F::option | F::control | F::shift},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(X::modifierFlags(c.xState), c.flags);
    EXPECT_EQ(X::xModifierState(c.flags), c.xState);
  }
  // Num Lock and the level-shift modifier have no flag; device bits have no X state.
  EXPECT_EQ(X::modifierFlags(X::mod2Mask | (1u << 7)), 0u);
  EXPECT_EQ(X::xModifierState(F::rightCommandKey | F::function), 0u);
}

TEST(X11KeyTableTest, FlagsAfterAKeyEvent) {
  // X reports the state before the event: a modifier's own flag comes with its press.
  EXPECT_EQ(X::flagsAfterKeyEvent(54, 0, true), F::command | F::rightCommandKey);
  EXPECT_EQ(X::flagsAfterKeyEvent(55, 0, true), F::command | F::leftCommandKey);
  EXPECT_EQ(X::flagsAfterKeyEvent(54, X::controlMask, false), 0u);
  EXPECT_EQ(X::flagsAfterKeyEvent(56, X::controlMask, true), F::command | F::shift | F::leftShiftKey);
  EXPECT_EQ(X::flagsAfterKeyEvent(58, X::shiftMask, false), F::shift);
  EXPECT_EQ(X::flagsAfterKeyEvent(40, X::controlMask, true), F::command);  // not a modifier key
}

}  // namespace
}  // namespace kiv
