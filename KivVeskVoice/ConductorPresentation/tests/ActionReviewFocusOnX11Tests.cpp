// The return of focus after review on a real X server with a real window manager (openbox):
// small programs' windows play the user's applications, a window of this test process plays
// ours.
#include "KivVeskVoice/ConductorPresentation/ActionReviewFocusCoordinator.h"

#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11Workspace.h"
#include "testsupport/AppWindow.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/WindowManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

// After gtest: Xlib defines None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kiv {
namespace {

using Identity = ActionReviewFocusCoordinator::ApplicationIdentity;

bool reverseDomain(std::string_view identifier) { return identifier.find('.') != std::string_view::npos; }

// A bounded poll: the window manager answers in its own time.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A top-level window of this process, as the Action Review window would be.
class OwnWindow {
 public:
  OwnWindow() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("no display");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 200, 100, 0, 0, 0xffffff);
    std::string name = "kivvoice", windowClass = "app.kivvoice";
    XClassHint hint{name.data(), windowClass.data()};
    XSetClassHint(display_, window_, &hint);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~OwnWindow() { XCloseDisplay(display_); }
  unsigned long window() const { return window_; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

class ActionReviewFocusOnX11 : public ::testing::Test {
 protected:
  // The window named in `_NET_ACTIVE_WINDOW`.
  unsigned long activeWindow() {
    Display* display = connection->display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0, value = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0,
                           1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1) {
      value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return value;
  }
  bool isManaged(unsigned long window) {
    Display* display = connection->display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      const auto* windows = reinterpret_cast<unsigned long*>(data);
      found = std::find(windows, windows + count, window) != windows + count;
    }
    if (data) XFree(data);
    return found;
  }
  // Brings a process's window to the front the way the user would, and waits for it.
  void bringToFront(pid_t pid, unsigned long window) {
    // The window manager takes a new window into its lists in its own time.
    ASSERT_TRUE(eventually([&] { return isManaged(window); }));
    ASSERT_TRUE(workspace.activateApplication(pid));
    ASSERT_TRUE(eventually([&] { return activeWindow() == window; }));
    ASSERT_EQ(workspace.frontmostApplication()->processIdentifier, pid);
  }

  testing::DesktopSession desktop{testing::DesktopSession::Options{false}};
  testing::WindowManager windowManager;
  std::shared_ptr<X11DesktopConnection> connection = std::make_shared<X11DesktopConnection>();
  X11Workspace workspace{connection, reverseDomain};
  ActionReviewFocusCoordinator coordinator{workspace};
};

TEST_F(ActionReviewFocusOnX11, FocusComesBackToTheRememberedWindowAfterOursTookIt) {
  testing::AppWindow writer("org.example.writer");
  bringToFront(writer.pid(), writer.window());
  coordinator.prepareForPresentation();
  EXPECT_EQ(coordinator.returnApplication(), (Identity{writer.pid(), "org.example.writer"}));

  OwnWindow review;
  bringToFront(getpid(), review.window());
  EXPECT_TRUE(coordinator.restoreAfterDismissal());
  EXPECT_TRUE(eventually([&] { return activeWindow() == writer.window(); }));
  EXPECT_EQ(coordinator.returnApplication(), std::nullopt);
}

TEST_F(ActionReviewFocusOnX11, AnApplicationWithoutAnIdentifierComesBackToo) {
  testing::AppWindow plain("");
  bringToFront(plain.pid(), plain.window());
  coordinator.prepareForPresentation();
  EXPECT_EQ(coordinator.returnApplication(), (Identity{plain.pid(), std::nullopt}));
  OwnWindow review;
  bringToFront(getpid(), review.window());
  EXPECT_TRUE(coordinator.restoreAfterDismissal());
  EXPECT_TRUE(eventually([&] { return activeWindow() == plain.window(); }));
}

TEST_F(ActionReviewFocusOnX11, WithAThirdWindowInFrontNothingIsActivated) {
  testing::AppWindow writer("org.example.writer");
  bringToFront(writer.pid(), writer.window());
  coordinator.prepareForPresentation();
  OwnWindow review;
  bringToFront(getpid(), review.window());
  testing::AppWindow browser("org.example.browser");
  bringToFront(browser.pid(), browser.window());

  EXPECT_FALSE(coordinator.restoreAfterDismissal());
  EXPECT_EQ(coordinator.returnApplication(), std::nullopt);
  // Nothing was requested, so the window manager has nothing pending: a round trip settles it.
  XSync(connection->display(), False);
  EXPECT_EQ(activeWindow(), browser.window());
}

TEST_F(ActionReviewFocusOnX11, AKilledProcessGivesFalse) {
  for (bool reaped : {false, true}) {
    testing::AppWindow writer("org.example.writer");
    bringToFront(writer.pid(), writer.window());
    coordinator.prepareForPresentation();
    OwnWindow review;
    bringToFront(getpid(), review.window());
    const pid_t pid = writer.pid();
    writer.killWithoutReaping();
    if (reaped) {
      writer.reap();
      EXPECT_EQ(workspace.runningApplication(pid), std::nullopt);
    } else {
      // A zombie still has its entry in /proc, but has ended.
      auto zombie = workspace.runningApplication(pid);
      ASSERT_TRUE(zombie);
      EXPECT_TRUE(zombie->isTerminated);
      EXPECT_FALSE(workspace.activateApplication(pid));
    }
    EXPECT_FALSE(coordinator.restoreAfterDismissal()) << reaped;
    XSync(connection->display(), False);
    EXPECT_EQ(activeWindow(), review.window()) << reaped;
  }
}

TEST(ActionReviewFocusWithoutWindowManager, NothingIsActivatedAndNothingClaimsSuccess) {
  testing::DesktopSession desktop(testing::DesktopSession::Options{false});
  auto connection = std::make_shared<X11DesktopConnection>();
  X11Workspace workspace(connection, reverseDomain);
  // A running process without a window has no identifier.
  EXPECT_EQ(workspace.runningApplication(getpid()), (RunningApplication{getpid(), std::nullopt, false, false}));
  testing::AppWindow writer("org.example.writer");
  auto running = workspace.runningApplication(writer.pid());
  ASSERT_TRUE(running);
  EXPECT_EQ(running->bundleIdentifier, std::optional<std::string>("org.example.writer"));
  // No window manager takes the request.
  EXPECT_FALSE(workspace.activateApplication(writer.pid()));

  // Nor is there anything to ask without a server.
  X11Workspace nowhere(std::make_shared<X11DesktopConnection>(":0.bogus"), reverseDomain);
  ActionReviewFocusCoordinator coordinator(nowhere);
  coordinator.prepareForPresentation();
  EXPECT_EQ(coordinator.returnApplication(), std::nullopt);
  EXPECT_FALSE(coordinator.restoreAfterDismissal());
  EXPECT_FALSE(nowhere.activateApplication(writer.pid()));
}

}  // namespace
}  // namespace kiv
