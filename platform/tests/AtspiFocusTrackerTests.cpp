// The accessible focus as a Wayland desktop lets it be known: from AT-SPI's events, with the
// process of the application that sent them, against Qt target windows on a private desktop.
#include "platform/linux/AtspiFocusTracker.h"
#include "platform/linux/WaylandDesktop.h"

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

namespace kiv {
namespace {

class AtspiFocusTrackerOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    desktop = std::make_unique<testing::DesktopSession>();
  }

  // Runs GLib's default context, which delivers the events, until `done` or 15 s.
  bool pumpUntil(const std::function<bool()>& done) {
    return testing::pumpMainContextUntil(done, std::chrono::seconds(15));
  }

  void focus(testing::TargetWindow& window, const std::string& field) {
    ASSERT_TRUE(pumpUntil([&] {
      window.focus(field);
      return window.state(field).focused;
    }));
  }

  // The client as the program makes it on Wayland: the tracker names the process in front and
  // the element the last focus event named.
  std::unique_ptr<AtspiAccessibilityClient> makeClient() {
    auto client = std::make_unique<AtspiAccessibilityClient>([&]() -> std::optional<std::int32_t> {
      return tracker ? tracker->focusedProcess() : std::nullopt;
    });
    client->setFocusHint([&] { return tracker ? tracker->focusedElementHint() : nullptr; });
    return client;
  }

  std::unique_ptr<testing::DesktopSession> desktop;
  std::shared_ptr<AtspiFocusTracker> tracker;
};

TEST_F(AtspiFocusTrackerOnDesktop, FollowsTheFocusFromApplicationToApplication) {
  auto owned = makeClient();
  AtspiAccessibilityClient& client = *owned;
  tracker = std::make_shared<AtspiFocusTracker>(client);
  // Accessibility is off: nothing is heard, and nothing is known.
  EXPECT_EQ(tracker->focusedProcess(), std::nullopt);
  EXPECT_FALSE(tracker->isListening());

  ASSERT_TRUE(client.requestTrust());
  testing::TargetWindow first;
  focus(first, "lineEdit");
  // The focus held before the tracker listened is read once from the tree.
  EXPECT_TRUE(pumpUntil([&] { return tracker->focusedProcess() == first.pid(); }));
  EXPECT_TRUE(tracker->isListening());

  testing::TargetWindow second;
  focus(second, "textEdit");
  EXPECT_TRUE(pumpUntil([&] { return tracker->focusedProcess() == second.pid(); }));
  focus(first, "textEdit");
  EXPECT_TRUE(pumpUntil([&] { return tracker->focusedProcess() == first.pid(); }));
  // The focus read answers the element the event named, the field itself, within one
  // operation's bound.
  client.setQuestionDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(750));
  const auto focused = client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  client.setQuestionDeadline(std::nullopt);
  ASSERT_TRUE(focused && std::holds_alternative<AccessibilityElement>(*focused));
  EXPECT_EQ(client.processIdentifier(std::get<AccessibilityElement>(*focused)), first.pid());
  const auto role = client.copyAttribute(std::get<AccessibilityElement>(*focused), AccessibilityAttribute::role);
  ASSERT_TRUE(role && std::holds_alternative<std::string>(*role));
  EXPECT_EQ(std::get<std::string>(*role), AccessibilityRole::textArea);

  // What the Wayland services make of it.
  WaylandWorkspace workspace(tracker, nullptr);
  WaylandSecureEventInput secureInput(tracker);
  ASSERT_TRUE(workspace.frontmostApplication().has_value());
  EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, first.pid());
  EXPECT_TRUE(secureInput.isKnown());
  EXPECT_FALSE(secureInput.isEnabled());

  // Where the compositor tells the window with the keyboard, the accessible focus vouches only
  // for that window's program.
  std::optional<std::optional<CompositorFocus>> told = std::optional<CompositorFocus>(CompositorFocus{first.pid(), {}, 1});
  WaylandSecureEventInput pinned(tracker, [&] { return told; });
  EXPECT_TRUE(pinned.isKnown());
  told = std::optional<CompositorFocus>(CompositorFocus{second.pid(), {}, 2});
  EXPECT_FALSE(pinned.isKnown());
  EXPECT_TRUE(pinned.isEnabled());
  told = std::optional<CompositorFocus>(CompositorFocus{0, {}, 3});
  EXPECT_FALSE(pinned.isKnown());
  told = std::optional<CompositorFocus>();
  EXPECT_FALSE(pinned.isKnown());
  told.reset();
  EXPECT_TRUE(pinned.isKnown());
}

// The application that held the focus ends: no event says so, and the tree shows no focus.
TEST_F(AtspiFocusTrackerOnDesktop, AnEndedApplicationLeavesTheFocusUnknown) {
  auto owned = makeClient();
  AtspiAccessibilityClient& client = *owned;
  tracker = std::make_shared<AtspiFocusTracker>(client);
  ASSERT_TRUE(client.requestTrust());
  auto accessible = std::make_unique<testing::TargetWindow>();
  focus(*accessible, "lineEdit");
  ASSERT_TRUE(pumpUntil([&] { return tracker->confirmedFocusedProcess() == accessible->pid(); }));

  accessible.reset();
  EXPECT_TRUE(pumpUntil([&] { return !tracker->confirmedFocusedProcess().has_value(); }));
  EXPECT_EQ(tracker->focusedProcess(), std::nullopt);
  // Nor is the ended application's element offered for the next read.
  EXPECT_EQ(tracker->focusedElementHint(), nullptr);
  WaylandWorkspace workspace(tracker, nullptr);
  WaylandSecureEventInput secureInput(tracker);
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  EXPECT_FALSE(secureInput.isKnown());
  EXPECT_TRUE(secureInput.isEnabled());
}

// Both programs name a native Wayland application by its executable, in the characters an
// application identifier may hold.
TEST(WaylandWorkspaceIdentity, AProgramIsNamedByItsExecutable) {
  EXPECT_EQ(WaylandWorkspace::executableIdentifier(::getpid()), "platform-tests");
  EXPECT_EQ(WaylandWorkspace::executableIdentifier(0), std::nullopt);
  EXPECT_EQ(WaylandWorkspace::executableIdentifier(std::numeric_limits<std::int32_t>::max()), std::nullopt);
}

// Where the compositor tells which window has the keyboard, its word decides: the window, its
// class and its process, or no application at all while no window is active.
TEST(WaylandWorkspaceIdentity, TheCompositorsActiveWindowIsFrontmost) {
  std::optional<std::optional<CompositorFocus>> told;
  WaylandWorkspace workspace(nullptr, nullptr, [&] { return told; });
  told = std::optional<CompositorFocus>(CompositorFocus{::getpid(), "org.kde.konsole", 7});
  auto front = workspace.frontmostApplication();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->processIdentifier, ::getpid());
  EXPECT_EQ(front->windowClass, std::optional<std::string>("org.kde.konsole"));
  EXPECT_EQ(front->window, 7u);
  EXPECT_TRUE(front->isActive);
  EXPECT_EQ(front->bundleIdentifier, std::optional<std::string>("platform-tests"));
  // A window whose process the compositor does not know is still pinned by the window.
  told = std::optional<CompositorFocus>(CompositorFocus{0, std::nullopt, 9});
  front = workspace.frontmostApplication();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->processIdentifier, 0);
  EXPECT_EQ(front->window, 9u);
  told = std::optional<CompositorFocus>();
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  // The compositor does not tell (nothing granted): the accessibility bus would, and without it
  // nothing is known.
  told.reset();
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

TEST(WaylandKeyServices, RegistrationsAreKeptAndNoKeyIsEverHeard) {
  WaylandHotKeyCenter center;
  int handled = 0;
  auto handler = center.installEventHandler([&](const HotKeyCenter::Event&) { return ++handled, HotKeyCenter::noErr; });
  ASSERT_TRUE(handler.has_value());
  auto first = center.registerHotKey(49, HotKeyCenter::shiftKey | HotKeyCenter::optionKey, {1, 1});
  auto again = center.registerHotKey(49, HotKeyCenter::shiftKey | HotKeyCenter::optionKey, {1, 2});
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*first, *again);
  center.unregisterHotKey(*first);
  center.removeEventHandler(*handler);
  EXPECT_EQ(handled, 0);

  WaylandEventTapFactory taps;
  auto tap = taps.createListenOnlyTap(~0ULL, [&](const EventTap::Event&) { ++handled; });
  ASSERT_NE(tap, nullptr);
  EXPECT_FALSE(tap->isEnabled());
  tap->setEnabled(true);
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_EQ(handled, 0);
  EXPECT_FALSE(WaylandEventPostingAccess().mayPostEvents());
  EXPECT_FALSE(WaylandEventPostingAccess().isAvailable());
  EXPECT_TRUE(WaylandInputMonitoringAccess().isGranted());
}

}  // namespace
}  // namespace kiv
