// The Action Review window end to end on a real X server with a real window manager
// (openbox): the real controller, its coordinator and the X11 workspace, a small program's
// window playing the application the user dictates into. Opened for the overlay's review
// request, the window takes the focus and gives it back when closed; opened directly from the
// Conductor card, it gives nothing back.
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorStatusCard.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtMainExecutor.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/SceneManager.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/SimulatedAppPlatform.h"
#include "KivVeskVoice/Whisper/tests/ScriptedWhisperRuntime.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11Workspace.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "testsupport/AppWindow.h"
#include "testsupport/WindowManager.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

// After gtest: Xlib defines None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;

bool reverseDomain(std::string_view identifier) { return identifier.find('.') != std::string_view::npos; }

// The activation requests sent to the window manager (`_NET_ACTIVE_WINDOW` client messages
// to the root window), seen from a connection of their own: they tell who asked for a window,
// where the active window alone could also be the window manager's own choice after a close.
class ActivationRequests {
 public:
  ActivationRequests() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no display");
    atom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~ActivationRequests() { XCloseDisplay(display_); }
  // Requests for `window` since this object was made.
  int count(unsigned long window) {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == atom_) ++counts_[event.xclient.window];
    }
    return counts_[window];
  }

 private:
  Display* display_;
  Atom atom_ = 0;
  std::map<unsigned long, int> counts_;
};

class ActionReviewOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::xvfbDisplay().empty());
    std::string pattern = (testing::privateFolder() / "review-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // A spoken command waits for review instead of running.
    store.set("voice.conductor.immediateActions.v1", false);
    auto platform = testing::simulatedAppPlatform(folder, std::make_shared<testing::ScriptedWhisperRuntime>());
    english = static_cast<SimulatedSpeechRecognizerFactory&>(*platform.speechRecognizers).add("en-US");
    auto x11 = std::make_unique<X11Workspace>(connection, reverseDomain);
    workspace = x11.get();
    platform.workspace = std::move(x11);
    controller = std::make_unique<VoiceAppModelController>(executor, store, Json::object(), folder,
                                                           std::move(platform));
    controller->model().setRouteGuardEnabled(false);
    controller->model().refreshPermissionsAndRoute();
    flushEvents();

    scenes.setFactory(AppScenes::conductorReview, [this](const AppSceneDescriptor&, const std::string&) -> QWidget* {
      return new ConductorReviewView(
          ConductorReviewView::Context{*controller, executor, ConductorCoordinator::systemNow, "UTC"});
    });
    controller->setOpenActionReviewWindow([this] { scenes.open(AppScenes::conductorReview); });
    controller->setDismissActionReviewWindow([this] { scenes.dismiss(AppScenes::conductorReview); });
  }
  void TearDown() override {
    scenes.deleteAll();
    controller.reset();
    flushEvents();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // The window named in `_NET_ACTIVE_WINDOW`.
  unsigned long activeWindow() { return rootWindowList("_NET_ACTIVE_WINDOW", 1).value_or(0); }
  bool isManaged(unsigned long window) {
    XSync(connection->display(), False);
    return rootWindowList("_NET_CLIENT_LIST_STACKING", 1024, window).has_value();
  }
  // `want`'s position in the stacking list (bottom first); without `want`, the first entry.
  std::optional<unsigned long> rootWindowList(const char* property, long length, unsigned long want = 0) {
    Display* display = connection->display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> found;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0, length,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* windows = reinterpret_cast<unsigned long*>(data);
      if (want == 0 && count > 0) found = windows[0];
      for (unsigned long i = 0; want != 0 && i < count; ++i) {
        if (windows[i] == want) found = i;
      }
    }
    if (data) XFree(data);
    return found;
  }
  // Qt's top-level X11 window is its frame's client: the window the manager names.
  static unsigned long x11Window(QWidget* widget) { return static_cast<unsigned long>(widget->winId()); }

  // Brings the writer's window to the front the way the user would, and waits for it.
  void bringToFront(const testing::AppWindow& app) {
    ASSERT_TRUE(processEventsUntil([&] { return isManaged(app.window()); }, std::chrono::seconds(10)));
    ASSERT_TRUE(workspace->activateApplication(app.pid()));
    ASSERT_TRUE(processEventsUntil([&] { return activeWindow() == app.window(); }, std::chrono::seconds(10)));
  }

  // Presses the Conductor button, says `command` and lets the session run until a plan waits.
  void sayCommandForReview(const std::string& command) {
    controller->toggleConductor();
    ASSERT_TRUE(controller->model().sessionState().is(VoiceSessionState::Case::listening));
    controller->toggleConductor();
    english->latestTask()->deliverFinal(command);
    ASSERT_TRUE(processEventsUntil([&] { return controller->conductorHasPendingPlan(); }, std::chrono::seconds(20)));
  }

  QWidget* reviewWindow() {
    auto windows = scenes.windows(AppScenes::conductorReview);
    return windows.empty() ? nullptr : windows.front();
  }

  std::filesystem::path folder;
  testing::WindowManager windowManager;
  std::shared_ptr<X11DesktopConnection> connection = std::make_shared<X11DesktopConnection>();
  X11Workspace* workspace = nullptr;
  QtMainExecutor executor;
  InMemoryPreferencesStore store;
  std::shared_ptr<SimulatedSpeechRecognizer> english;
  std::unique_ptr<VoiceAppModelController> controller;
  SceneManager scenes;
};

TEST_F(ActionReviewOnXvfb, TheOverlaysReviewTakesTheFocusAndGivesItBackOnClose) {
  testing::AppWindow writer("org.example.writer");
  bringToFront(writer);
  sayCommandForReview("open github");

  ActivationRequests requests;
  ASSERT_TRUE(controller->presentConductorReview());
  QWidget* review = reviewWindow();
  ASSERT_NE(review, nullptr);
  ASSERT_NE(dynamic_cast<ConductorReviewView*>(review)->ribbon(), nullptr);
  // Over the writer's window, and in front.
  ASSERT_TRUE(processEventsUntil([&] { return activeWindow() == x11Window(review); }, std::chrono::seconds(10)));
  EXPECT_GT(rootWindowList("_NET_CLIENT_LIST_STACKING", 1024, x11Window(review)),
            rootWindowList("_NET_CLIENT_LIST_STACKING", 1024, writer.window()));

  // The user closes the window: the plan stays and the writer has the focus again. Here the
  // window manager may hand it back itself before this application asks, so it is asked for
  // once at most.
  review->close();
  EXPECT_TRUE(processEventsUntil([&] { return activeWindow() == writer.window(); }, std::chrono::seconds(10)));
  processEventsUntil([&] { return requests.count(writer.window()) > 1; }, std::chrono::milliseconds(300));
  EXPECT_LE(requests.count(writer.window()), 1);
  EXPECT_TRUE(controller->conductorHasPendingPlan());
  EXPECT_FALSE(controller->model().isActionReviewPresented());
}

TEST_F(ActionReviewOnXvfb, CancellingFromTheMainWindowClosesTheReviewAndAsksOnceForTheWriter) {
  testing::AppWindow writer("org.example.writer");
  bringToFront(writer);
  sayCommandForReview("open github");
  ASSERT_TRUE(controller->presentConductorReview());
  auto* review = dynamic_cast<ConductorReviewView*>(reviewWindow());
  ASSERT_NE(review, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return activeWindow() == x11Window(review); }, std::chrono::seconds(10)));
  // The user goes to the main window's Conductor card while the review stays open: closing the
  // review then moves no focus by itself, so only this application's request brings the writer
  // back.
  ConductorStatusCard card(*controller, [] {});
  card.resize(640, card.sizeHint().height());
  card.show();
  ASSERT_TRUE(processEventsUntil([&] { return isManaged(x11Window(&card)); }, std::chrono::seconds(10)));
  card.activateWindow();
  ASSERT_TRUE(processEventsUntil([&] { return activeWindow() == x11Window(&card); }, std::chrono::seconds(10)));
  ActivationRequests requests;
  ASSERT_NE(card.cancelButton(), nullptr);
  QTest::mouseClick(card.cancelButton(), Qt::LeftButton);
  // The controller closed the window itself; the window's own report came to nothing more.
  EXPECT_FALSE(controller->conductorHasPendingPlan());
  EXPECT_EQ(reviewWindow(), nullptr);
  EXPECT_TRUE(processEventsUntil([&] { return activeWindow() == writer.window(); }, std::chrono::seconds(10)));
  processEventsUntil([&] { return requests.count(writer.window()) > 1; }, std::chrono::milliseconds(300));
  EXPECT_EQ(requests.count(writer.window()), 1);
  // The card shows the cancelled receipt.
  EXPECT_NE(card.viewReceiptButton(), nullptr);
}

TEST_F(ActionReviewOnXvfb, TheCardsReviewButtonGivesNoFocusBack) {
  testing::AppWindow writer("org.example.writer");
  bringToFront(writer);
  sayCommandForReview("open github");
  // The user comes to the main window's Conductor card.
  ConductorStatusCard card(*controller, [this] { scenes.open(AppScenes::conductorReview, false); });
  card.resize(640, card.sizeHint().height());
  card.show();
  ASSERT_TRUE(processEventsUntil([&] { return card.windowHandle() && card.windowHandle()->isExposed(); }));
  ASSERT_TRUE(processEventsUntil([&] { return isManaged(x11Window(&card)); }, std::chrono::seconds(10)));
  ASSERT_TRUE(workspace->activateApplication(getpid()));
  ASSERT_TRUE(processEventsUntil([&] { return activeWindow() == x11Window(&card); }, std::chrono::seconds(10)));

  ASSERT_NE(card.reviewButton(), nullptr);
  ActivationRequests requests;
  QTest::mouseClick(card.reviewButton(), Qt::LeftButton);
  QWidget* review = reviewWindow();
  ASSERT_NE(review, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return isManaged(x11Window(review)); }, std::chrono::seconds(10)));
  EXPECT_FALSE(controller->model().isActionReviewPresented());
  review->close();
  flushEvents();
  // Nothing asks for the writer: the focus stays with this application.
  EXPECT_FALSE(processEventsUntil([&] { return activeWindow() == writer.window(); }, std::chrono::milliseconds(500)));
  EXPECT_EQ(activeWindow(), x11Window(&card));
  EXPECT_EQ(requests.count(writer.window()), 0);
  EXPECT_TRUE(controller->conductorHasPendingPlan());
}

}  // namespace
}  // namespace kiv
