// The desktop's accessibility switch, against a private session bus with the real accessibility
// bus launcher on it: each change of `IsEnabled` posts one notification on the main executor,
// through LinuxSystemEvents while someone observes it.
#include "platform/linux/AccessibilityStatusEvents.h"
#include "platform/linux/LinuxSystemEvents.h"

#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedScreenInfo.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kiv {
namespace {

using N = SystemEvents::Notification;
using namespace std::chrono_literals;

// As an assistive program turns accessibility on or off.
void setAccessibilityEnabled(bool enabled) {
  const std::string command =
      std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                  "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:") +
      (enabled ? "true" : "false") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(AccessibilityStatusEventsTest, EachChangeOfTheSwitchIsPostedWhileObserved) {
  testing::DesktopSession desktop;
  ManualExecutor main;
  SimulatedKeyboardLayout keyboard;
  SimulatedScreenInfo screens;
  LinuxSystemEvents events(keyboard, screens, &main);
  EXPECT_FALSE(events.isObservingAccessibilityStatus()) << "nobody observes yet";

  int changes = 0;
  auto connection = events.observe(N::accessibilityStatusChanged, [&] { ++changes; });
  ASSERT_TRUE(events.isObservingAccessibilityStatus());
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return events.isListeningToAccessibilityStatus(); }, 10s));

  setAccessibilityEnabled(true);
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return changes == 1; }, 10s));
  EXPECT_EQ(desktop.accessibilityEnabled(), true);
  setAccessibilityEnabled(false);
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return changes == 2; }, 10s));
  EXPECT_EQ(desktop.accessibilityEnabled(), false);

  // The last observer gone, the bus is no longer read.
  connection = {};
  EXPECT_FALSE(events.isObservingAccessibilityStatus());
  setAccessibilityEnabled(true);
  main.runUntilIdle();
  EXPECT_EQ(changes, 2);
}

TEST(AccessibilityStatusEventsTest, WithoutTheAccessibilityBusNothingIsPostedAndStoppingEnds) {
  testing::DesktopSession desktop(testing::DesktopSession::Options{.accessibilityBus = false});
  ManualExecutor main;
  SystemEventCenter center;
  int changes = 0;
  auto connection = center.observe(N::accessibilityStatusChanged, [&] { ++changes; });
  AccessibilityStatusEvents events(main, center);
  events.startObserving();
  events.startObserving();  // once only
  EXPECT_TRUE(events.isObserving());
  // No launcher owns the name: the match waits and nothing is posted.
  EXPECT_FALSE(testsupport::pumpUntil(main, [&] { return changes > 0; }, 200ms));
  events.stopObserving();
  EXPECT_FALSE(events.isObserving());
}

}  // namespace
}  // namespace kiv
