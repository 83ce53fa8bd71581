// The shell on a real X server: every window is drawn by the server (read back from it, not
// from Qt's own rendering), and the real controller with the Linux services starts under it.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVeskVoiceApp.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMainWindow.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtMainExecutor.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtPlatformServices.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QPointer>
#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QMenuBar>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;

bool isExposed(QWidget* window) { return window->windowHandle() && window->windowHandle()->isExposed(); }

// Makes `window` the active one, asking again until it is: on a loaded machine a request can be
// lost, and the server does not answer a lost one.
bool activate(QWidget* window) {
  auto asked = std::chrono::steady_clock::time_point();
  return processEventsUntil([&] {
    if (QApplication::activeWindow() == window) return true;
    if (std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(200)) {
      window->activateWindow();
      asked = std::chrono::steady_clock::now();
    }
    return false;
  });
}

// The window's pixels as the X server holds them.
QImage grabFromServer(QWidget* window) {
  for (int i = 0; i < 5; ++i) flushEvents();
  return window->screen()->grabWindow(window->winId()).toImage();
}

std::size_t distinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

// Makes a scripted controller and points `model` at it.
KivVeskVoiceApp::ModelFactory scriptedController(SimulatedVoiceAppController*& model) {
  return [&model] {
    auto m = std::make_unique<SimulatedVoiceAppController>();
    model = m.get();
    return m;
  };
}

TEST(ShellOnXvfb, EveryWindowIsDrawnAndNotBlank) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  QtMainExecutor executor;
  InMemoryPreferencesStore store;
  SimulatedVoiceAppController* model = nullptr;
  KivVeskVoiceApp app(executor, store, scriptedController(model), {});
  app.launch();
  // The main window is hidden below: the delegate must have brought it forward by then, or it
  // finds none and opens another.
  ASSERT_TRUE(processEventsUntil([&] { return !app.delegate().hasPresentationTask(); }));
  std::filesystem::create_directories(testing::screenshotFolder());
  // Without a window manager every window sits at the same place: each one is read back
  // alone, then closed.
  for (auto id : {AppScenes::main, AppScenes::conductorReview, AppScenes::onboarding, AppScenes::settings,
                  AppScenes::menuBarPanel}) {
    SCOPED_TRACE(std::string(id));
    if (id != AppScenes::main) app.openWindow(id);
    auto windows = app.scenes().windows(id);
    ASSERT_EQ(windows.size(), 1u);
    QWidget* window = windows[0];
    ASSERT_TRUE(processEventsUntil([&] { return isExposed(window); }));
    QImage image = grabFromServer(window);
    ASSERT_FALSE(image.isNull());
    auto scene = *AppScenes::descriptor(id);
    EXPECT_GE(image.width(), scene.width);
    EXPECT_GE(image.height(), scene.height);
    // Text and controls give many colours; a blank or one-colour window gives one or two.
    EXPECT_GT(distinctColours(image), 8u);
    auto file = testing::screenshotFolder() / (std::string(id) + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    window->hide();
    flushEvents();
  }
  ASSERT_TRUE(processEventsUntil([&] { return model && model->count("startup") == 1; }))
      << (model ? model->count("startup") : -1) << " startups, " << app.scenes().windows(AppScenes::main).size()
      << " main windows";
}

TEST(ShellOnXvfb, WithoutATrayHostTheFileItemOpensThePanelUnderTheMenuBar) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  QtMainExecutor executor;
  InMemoryPreferencesStore store;
  // Getting Started stays closed: brought forward by itself after the launch, it would take the
  // activation from the panel, which then closes as at a click on another window.
  store.set(VoiceOnboardingPreferences::completedKey, true);
  SimulatedVoiceAppController* model = nullptr;
  KivVeskVoiceApp app(executor, store, scriptedController(model), {.showsTrayIcon = false});
  app.launch();
  auto* main = dynamic_cast<KivVoiceMainWindow*>(app.scenes().windows(AppScenes::main).at(0));
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return isExposed(main); }));
  // The launch brings the main window forward half a second after it showed, which would close
  // a panel opened before: a user's click on the menu comes after that.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(1200));
  ASSERT_TRUE(activate(main));
  QAction* item = main->menus().action(AppCommand::openMenuBarPanel);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "KivVoice Panel");
  item->trigger();
  auto panels = app.scenes().windows(AppScenes::menuBarPanel);
  ASSERT_EQ(panels.size(), 1u);
  QPointer<QWidget> panel = panels[0];
  ASSERT_TRUE(processEventsUntil([&] { return isExposed(panel); }));
  // A window of its own (a Qt popup is not in the accessibility tree), active as a popup would be.
  EXPECT_EQ(panel->windowType(), Qt::Tool);
  EXPECT_TRUE(processEventsUntil([&] { return panel && panel->isActiveWindow(); }));
  ASSERT_TRUE(panel) << "the panel closed as soon as it opened";
  // Under the menu bar, inside the screen.
  QRect bar(main->menuBar()->mapToGlobal(QPoint(0, 0)), main->menuBar()->size());
  EXPECT_EQ(panel->geometry().top(), std::min(bar.bottom() + 1, panel->screen()->availableGeometry().bottom() + 1 -
                                                                      panel->height()));
  EXPECT_TRUE(panel->screen()->availableGeometry().contains(panel->geometry()));

  std::filesystem::create_directories(testing::screenshotFolder());
  auto capture = [&](const std::string& name) {
    SCOPED_TRACE(name);
    model->publish();
    for (int i = 0; i < 5; ++i) flushEvents();
    // Redrawn for what it shows now, the panel stays open and active.
    if (!panel || !panel->isActiveWindow()) {
      ADD_FAILURE() << "the panel closed or lost the activation as what it shows changed";
      return 0;
    }
    QImage image = grabFromServer(panel);
    if (image.isNull()) {
      ADD_FAILURE() << "nothing read back";
      return 0;
    }
    EXPECT_EQ(image.width(), 320);
    EXPECT_GT(image.height(), 200);
    EXPECT_GT(distinctColours(image), 8u);
    auto file = testing::screenshotFolder() / ("panel-" + name + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    return image.height();
  };
  int idleHeight = capture("idle");
  model->pendingPlan = true;
  model->latestReceipt = true;
  int pendingHeight = capture("pending-plan");
  // The review button and the pending action's group take room the idle panel does not have.
  EXPECT_GT(pendingHeight, idleHeight);
}

TEST(ShellOnXvfb, TheReviewButtonLeavesTheMainWindowActive) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  QtMainExecutor executor;
  InMemoryPreferencesStore store;
  // Getting Started, opening by itself on a first launch, is brought forward once the launch
  // settles; this test is about the main window, so the guide counts as done.
  store.set(VoiceOnboardingPreferences::completedKey, true);
  KivVeskVoiceApp app(executor, store, [] { return std::make_unique<SimulatedVoiceAppController>(); }, {});
  app.launch();
  auto* main = dynamic_cast<KivVoiceMainWindow*>(app.scenes().windows(AppScenes::main).at(0));
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return isExposed(main); }));
  ASSERT_TRUE(activate(main));
  main->content().openReviewWindow();
  auto review = app.scenes().windows(AppScenes::conductorReview);
  ASSERT_EQ(review.size(), 1u);
  ASSERT_TRUE(processEventsUntil([&] { return isExposed(review[0]); }));
  processEventsUntil([&] { return QApplication::activeWindow() != main; }, std::chrono::milliseconds(300));
  EXPECT_EQ(QApplication::activeWindow(), main);
  // Getting Started, opened the usual way, takes the focus.
  main->content().startGuidedSetup();
  auto onboarding = app.scenes().windows(AppScenes::onboarding);
  ASSERT_EQ(onboarding.size(), 1u);
  EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == onboarding[0]; }));
}

TEST(ShellOnXvfb, TheRealControllerStartsWithTheLinuxServices) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  const auto started = std::chrono::steady_clock::now();
  QtMainExecutor executor;
  InMemoryPreferencesStore store;
  VoiceAppModelController* controller = nullptr;
  KivVeskVoiceApp app(
      executor, store,
      [&]() -> std::unique_ptr<VoiceAppControlling> {
        auto platform = makeLinuxPlatform(executor);
        platform.whisperModelsDirectory = testing::privateFolder() / "Models" / "Whisper";
        platform.gemmaModelsDirectory = testing::privateFolder() / "Models" / "Gemma4E2B";
        auto resources = std::filesystem::path(KIV_TEST_SOURCE_DIR) / ".." / "Resources";
        auto c = std::make_unique<VoiceAppModelController>(executor, store, Json::object(), resources,
                                                           std::move(platform));
        controller = c.get();
        return c;
      },
      {});
  app.launch();
  auto windows = app.scenes().windows(AppScenes::main);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(processEventsUntil([&] { return isExposed(windows[0]); }));
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
  RecordProperty("startup_to_exposed_ms", std::to_string(elapsed.count()));
  std::printf("start-up to an exposed main window: %.1f ms\n", elapsed.count());

  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->sessionState(), VoiceSessionState());
  EXPECT_EQ(controller->sessionDisplaySystemImage(), "mic.circle");
  EXPECT_FALSE(controller->conductorHasPendingPlan());
  // Its announcements reach the shell.
  int changes = 0;
  auto connection = controller->changed.connect([&] { ++changes; });
  controller->model().setOnDeviceOnly(false);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(store.boolValue("voice.onDeviceOnly.v1"), false);

  // The Local AI page is the real models pane alone: one scroll area, the guide once.
  auto* main = dynamic_cast<KivVoiceMainWindow*>(windows[0]);
  ASSERT_NE(main, nullptr);
  main->content().select(VoiceAppSection::localAI);
  for (int i = 0; i < 5; ++i) flushEvents();
  QWidget* page = main->content().pageWidget();
  ASSERT_NE(page->findChild<QWidget*>("voice.models.guide"), nullptr);
  EXPECT_EQ(page->findChildren<QWidget*>("voice.models.guide").size(), 1u);
  EXPECT_EQ(page->findChildren<QWidget*>("voice.models.roles").size(), 1u);
  for (auto* area : page->findChildren<QAbstractScrollArea*>()) {
    EXPECT_TRUE(area->findChildren<QScrollArea*>().isEmpty()) << area->objectName().toStdString();
  }
  std::filesystem::create_directories(testing::screenshotFolder());
  // Without a window manager Getting Started, opened by itself, would lie over it.
  for (QWidget* w : app.scenes().windows(AppScenes::onboarding)) w->hide();
  main->raise();
  const QImage localAI = grabFromServer(main);
  EXPECT_TRUE(localAI.save(QString::fromStdString((testing::screenshotFolder() / "main-local-ai.png").string())));
  app.terminate();
}

}  // namespace
}  // namespace kiv
