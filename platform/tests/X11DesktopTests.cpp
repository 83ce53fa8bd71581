// The X11 desktop back-ends on a private X server: the frontmost application from the focused
// window's process and class, keyboard grabs as secure entry, and XTest as the right to post.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11SecureEventInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/X11KeyTable.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

// After gtest: Xlib defines None and Bool.
#include <X11/Xlib.h>

namespace kiv {
namespace {

bool anyIdentifier(std::string_view identifier) { return !identifier.empty(); }

TEST(X11DesktopTest, TheFocusedWindowsProcessIsFrontmostWithItsClassAsIdentifier) {
  testing::DesktopSession desktop(testing::DesktopSession::Options{false});
  auto connection = std::make_shared<X11DesktopConnection>();
  X11Workspace workspace(connection, anyIdentifier);
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  EXPECT_EQ(workspace.frontmostProcessIdentifier(), std::nullopt);

  testing::TargetWindow window(false);
  std::optional<RunningApplication> front;
  for (int i = 0; i < 250 && !front; ++i) {
    front = workspace.frontmostApplication();
    if (!front) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, window.pid());
  EXPECT_EQ(front->bundleIdentifier, std::optional<std::string>("kivtargetwindow"));
  EXPECT_TRUE(front->isActive);
  EXPECT_FALSE(front->isTerminated);
  // The process alone, found the same way.
  EXPECT_EQ(workspace.frontmostProcessIdentifier(), std::optional(window.pid()));
  EXPECT_EQ(workspace.runningApplication(window.pid()), front);
  EXPECT_EQ(workspace.runningApplication(window.pid() + 100000), std::nullopt);

  EXPECT_EQ(front->windowClass, std::optional<std::string>("kivtargetwindow"));

  // A class that fails the identifier rule leaves the application without one; the window's
  // class, which picks the paste keystroke, stays.
  X11Workspace strict(connection, [](std::string_view) { return false; });
  EXPECT_EQ(strict.frontmostApplication()->bundleIdentifier, std::nullopt);
  EXPECT_EQ(strict.frontmostApplication()->windowClass, std::optional<std::string>("kivtargetwindow"));
}

TEST(X11DesktopTest, AKeyboardGrabOfAnotherClientReadsAsSecureEntry) {
  testing::DesktopSession desktop(testing::DesktopSession::Options{false});
  auto connection = std::make_shared<X11DesktopConnection>();
  X11SecureEventInput secure(connection);
  EXPECT_FALSE(secure.isEnabled());
  // The probe let go of its own grab: another client can still take the keyboard.
  Display* prompt = XOpenDisplay(nullptr);
  ASSERT_NE(prompt, nullptr);
  ASSERT_EQ(XGrabKeyboard(prompt, DefaultRootWindow(prompt), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(prompt, False);
  EXPECT_TRUE(secure.isEnabled());
  XUngrabKeyboard(prompt, CurrentTime);
  XSync(prompt, False);
  EXPECT_FALSE(secure.isEnabled());
  XCloseDisplay(prompt);
}

// The probe's own grab must not look like a focus change to the program in front: GTK moves its
// input method off the field on a grab's FocusOut, and text committed meanwhile is lost.
TEST(X11DesktopTest, TheSecureEntryProbeIsUnseenByTheFocusedWindow) {
  testing::DesktopSession desktop(testing::DesktopSession::Options{false});
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(other, window, FocusChangeMask | StructureNotifyMask);
  XMapWindow(other, window);
  for (XEvent event; XWindowEvent(other, window, StructureNotifyMask, &event), event.type != MapNotify;) {
  }
  XSetInputFocus(other, window, RevertToParent, CurrentTime);
  XSync(other, False);
  for (XEvent event; XCheckWindowEvent(other, window, FocusChangeMask, &event);) {
  }

  auto connection = std::make_shared<X11DesktopConnection>();
  X11SecureEventInput secure(connection);
  EXPECT_FALSE(secure.isEnabled());
  XSync(other, False);
  int focusEvents = 0;
  for (XEvent event; XCheckWindowEvent(other, window, FocusChangeMask, &event);) ++focusEvents;
  EXPECT_EQ(focusEvents, 0);

  // A grab of the window's own client is still seen.
  ASSERT_EQ(XGrabKeyboard(other, window, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  XSync(other, False);
  EXPECT_TRUE(secure.isEnabled());
  XUngrabKeyboard(other, CurrentTime);
  XSync(other, False);
  EXPECT_FALSE(secure.isEnabled());
  XCloseDisplay(other);
}

TEST(X11DesktopTest, WithoutAServerSecureEntryReadsOnAndNothingIsPosted) {
  auto connection = std::make_shared<X11DesktopConnection>(":0.bogus");
  X11SecureEventInput secure(connection);
  X11EventPostingAccess access(connection);
  X11KeyEventPoster poster(connection);
  X11Workspace workspace(connection, anyIdentifier);
  EXPECT_TRUE(secure.isEnabled());
  EXPECT_FALSE(access.mayPostEvents());
  EXPECT_EQ(poster.makeKeyEvent(9, true, 0), std::nullopt);
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  EXPECT_EQ(workspace.frontmostProcessIdentifier(), std::nullopt);
}

TEST(X11DesktopTest, KeyEventsArePostedThroughXTest) {
  testing::DesktopSession desktop(testing::DesktopSession::Options{false});
  auto connection = std::make_shared<X11DesktopConnection>();
  X11EventPostingAccess access(connection);
  X11KeyEventPoster poster(connection);
  EXPECT_TRUE(access.mayPostEvents());
  // Virtual key 9 is the key at the US position of "v".
  auto down = poster.makeKeyEvent(9, true, 0);
  ASSERT_TRUE(down);
  poster.post(*down);
  char keys[32];
  XQueryKeymap(connection->display(), keys);
  const auto keyCode = *X11KeyTable::x11KeyCode(9);
  EXPECT_TRUE(keys[keyCode / 8] & (1 << (keyCode % 8)));
  poster.post(*poster.makeKeyEvent(9, false, 0));
  XQueryKeymap(connection->display(), keys);
  EXPECT_FALSE(keys[keyCode / 8] & (1 << (keyCode % 8)));
}

}  // namespace
}  // namespace kiv
