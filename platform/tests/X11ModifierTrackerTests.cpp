#include "platform/linux/X11ModifierTracker.h"

#include <gtest/gtest.h>

#include "platform/EventModifierFlags.h"

namespace kiv {
namespace {

namespace F = EventModifierFlags;
using Event = EventTap::Event;

constexpr std::uint32_t kLeftCtrl = 37;
constexpr std::uint32_t kRightCtrl = 105;
constexpr std::uint32_t kLeftShift = 50;
constexpr std::uint32_t kLeftAlt = 64;
constexpr std::uint32_t kLeftSuper = 133;
constexpr std::uint32_t kCapsLock = 66;
constexpr std::uint32_t kC = 54;
constexpr std::uint32_t kMenu = 135;

TEST(X11ModifierTrackerTest, KeysBecomeFlagChangesAndKeyDowns) {
  X11ModifierTracker tracker(kMenu);
  struct Step {
    std::uint32_t key;
    bool press;
    std::optional<Event> expected;
  };
  const Step steps[] = {
      {kRightCtrl, true, Event{EventTap::flagsChanged, 54, F::command | F::rightCommandKey}},
      {kLeftCtrl, true, Event{EventTap::flagsChanged, 55, F::command | F::rightCommandKey | F::leftCommandKey}},
      {kRightCtrl, false, Event{EventTap::flagsChanged, 54, F::command | F::leftCommandKey}},
      {kC, true, Event{EventTap::keyDown, 8, F::command | F::leftCommandKey}},
      {kC, false, std::nullopt},
      {kLeftCtrl, false, Event{EventTap::flagsChanged, 55, 0}},
      {kLeftShift, true, Event{EventTap::flagsChanged, 56, F::shift | F::leftShiftKey}},
      {kLeftAlt, true, Event{EventTap::flagsChanged, 58, F::shift | F::leftShiftKey | F::option | F::leftOptionKey}},
      {kLeftShift, false, Event{EventTap::flagsChanged, 56, F::option | F::leftOptionKey}},
      {kLeftAlt, false, Event{EventTap::flagsChanged, 58, 0}},
      {kLeftSuper, true, Event{EventTap::flagsChanged, 59, F::control | F::leftControlKey}},
      {kLeftSuper, false, Event{EventTap::flagsChanged, 59, 0}},
      {kMenu, true, Event{EventTap::flagsChanged, 63, F::function}},
      {kMenu, false, Event{EventTap::flagsChanged, 63, 0}},
      {kCapsLock, true, Event{EventTap::flagsChanged, 57, F::capsLock}},
      {kCapsLock, false, std::nullopt},
      {kC, true, Event{EventTap::keyDown, 8, F::capsLock}},
      {kCapsLock, true, Event{EventTap::flagsChanged, 57, 0}},
      {250, true, Event{EventTap::keyDown, X11ModifierTracker::unknownKeyCode, 0}},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(tracker.rawKey(step.key, step.press), step.expected) << step.key << (step.press ? " down" : " up");
  }
}

TEST(X11ModifierTrackerTest, ButtonsAndTheStartingState) {
  X11ModifierTracker tracker;
  std::bitset<256> down;
  down[kLeftCtrl] = true;
  down[kC] = true;
  tracker.reset(down, true);
  EXPECT_EQ(tracker.flags(), F::command | F::leftCommandKey | F::capsLock);
  EXPECT_EQ(tracker.rawButton(1), (Event{EventTap::leftMouseDown, 0, tracker.flags()}));
  EXPECT_EQ(tracker.rawButton(3), (Event{EventTap::rightMouseDown, 0, tracker.flags()}));
  EXPECT_EQ(tracker.rawButton(2), (Event{EventTap::otherMouseDown, 0, tracker.flags()}));
  EXPECT_EQ(tracker.rawButton(8), (Event{EventTap::otherMouseDown, 0, tracker.flags()}));
  for (std::uint32_t wheel : {4u, 5u, 6u, 7u}) EXPECT_EQ(tracker.rawButton(wheel), std::nullopt);
  // Without a substitute the Menu key is an ordinary key.
  EXPECT_EQ(tracker.rawKey(kMenu, true)->type, EventTap::keyDown);
}

}  // namespace
}  // namespace kiv
