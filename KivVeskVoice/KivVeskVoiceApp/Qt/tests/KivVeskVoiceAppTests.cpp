// The shell over a scripted controller, offscreen: start-up order, windows and scenes, the
// menus, activation and termination.
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorStatusCard.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVeskVoiceApp.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMainWindow.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtMainExecutor.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/StatusSymbolIcons.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Settings/Qt/VoiceSettingsView.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "KivVeskVoice/Settings/VoicePreferencesMigration.h"
#include "conductorcore/tests/ConductorTestSupport.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;

// Records every read and write, and lets the controller factory add its own line.
class RecordingStore final : public PreferencesStore {
 public:
  mutable std::vector<std::string> log;
  InMemoryPreferencesStore inner;

  std::optional<PreferenceValue> object(std::string_view key) const override {
    log.push_back("read " + std::string(key));
    return inner.object(key);
  }
  PreferenceDictionary dictionaryRepresentation() const override {
    log.push_back("read all");
    return inner.dictionaryRepresentation();
  }
  std::optional<PreferenceDictionary> persistentDomain(std::string_view name) const override {
    log.push_back("read domain " + std::string(name));
    return inner.persistentDomain(name);
  }

 protected:
  void store(std::string_view key, PreferenceValue value) override {
    log.push_back("write " + std::string(key));
    inner.set(key, std::move(value));
  }
  void erase(std::string_view key) override { inner.remove(key); }
  void storeDomain(std::string_view name, PreferenceDictionary values) override {
    inner.setPersistentDomain(name, std::move(values));
  }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::offscreenApplication(); }
  void TearDown() override {
    app.reset();
    flushEvents();
  }

  void make() {
    app = std::make_unique<KivVeskVoiceApp>(
        executor, store,
        [this] {
          ++controllersMade;
          auto m = std::make_unique<SimulatedVoiceAppController>();
          model = m.get();
          return m;
        },
        KivVeskVoiceApp::Options{});
  }
  // Launches and lets the first window's start-up and the platform's own activation (which
  // offscreen follows the first shown window) happen, so tests count from a settled state.
  void launch() {
    make();
    app->launch();
    flushEvents();
    processEventsUntil([&] { return model->count("startup") == 1; });
    processEventsUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                       std::chrono::milliseconds(300));
    flushEvents();
  }
  std::vector<QWidget*> mainWindows() { return app->scenes().windows(AppScenes::main); }
  KivVoiceMainWindow* mainWindow(std::size_t index) {
    return dynamic_cast<KivVoiceMainWindow*>(mainWindows().at(index));
  }
  void closeAll() {
    for (auto id : {AppScenes::main, AppScenes::conductorReview, AppScenes::onboarding, AppScenes::settings,
                    AppScenes::menuBarPanel}) {
      app->dismissWindow(id);
    }
    flushEvents();
  }

  QtMainExecutor executor;
  InMemoryPreferencesStore store;
  int controllersMade = 0;
  SimulatedVoiceAppController* model = nullptr;
  std::unique_ptr<KivVeskVoiceApp> app;
};

TEST_F(ShellTest, MigrationRunsBeforeTheControllerExists) {
  RecordingStore recording;
  recording.setPersistentDomain("com.kivvesk.voice", PreferenceDictionary{{"voice.language.v1", "ja-JP"}});
  recording.log.clear();
  std::optional<std::string> languageSeenByController;
  KivVeskVoiceApp shell(
      executor, recording,
      [&] {
        recording.log.push_back("controller made");
        languageSeenByController = recording.stringValue("voice.language.v1");
        return std::make_unique<SimulatedVoiceAppController>();
      },
      {});
  EXPECT_FALSE(shell.hasModel()) << "the controller is made on first use";
  shell.model();
  auto& log = recording.log;
  auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  ASSERT_LT(at("write voice.language.v1"), static_cast<long>(log.size()));
  EXPECT_LT(at("write " + std::string(VoicePreferencesMigration::kMarkerKey)), at("controller made"));
  EXPECT_LT(at("write voice.language.v1"), at("controller made"));
  EXPECT_EQ(languageSeenByController, "ja-JP");
}

TEST_F(ShellTest, LaunchOpensOneMainWindowWhoseFirstShowStartsUp) {
  launch();
  ASSERT_EQ(controllersMade, 1);
  ASSERT_EQ(mainWindows().size(), 1u);
  auto* window = mainWindow(0);
  EXPECT_EQ(window->objectName(), "com.kivvoice.app.main-window");
  EXPECT_EQ(app->scenes().windowName(window), "main-AppWindow-1");
  EXPECT_EQ(window->windowTitle(), "KivVoice");
  // The scene's size, unless the screen shows less (then no less than the content needs).
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_EQ(window->size(), QSize(1000, 680).boundedTo(screen - QSize(32, 64)).expandedTo(window->minimumSizeHint()));
  EXPECT_EQ(window->selectedSection(), "overview");
  ASSERT_TRUE(processEventsUntil([&] { return model->count("startup") == 1; }));

  // Showing the window again hands over again but starts up only on a window's first show.
  int handOvers = app->delegateHandOverCount();
  window->hide();
  window->show();
  flushEvents();
  EXPECT_EQ(app->delegateHandOverCount(), handOvers + 1);
  EXPECT_EQ(model->count("startup"), 1);

  // A second main window posts its own start-up, which the controller turns into a refresh.
  app->perform(AppCommand::newMainWindow);
  ASSERT_TRUE(processEventsUntil([&] { return model->count("startup") == 2; }));
  ASSERT_EQ(mainWindows().size(), 2u);
  EXPECT_EQ(app->scenes().windowName(mainWindow(1)), "main-AppWindow-2");
  EXPECT_EQ(mainWindow(1)->objectName(), "com.kivvoice.app.main-window");
  // Sections are per window.
  mainWindow(0)->setSelectedSection("history");
  EXPECT_EQ(mainWindow(1)->selectedSection(), "overview");
}

// The main window's presenter opens Getting Started by itself once per process, at its first
// step; a main window shown again or a new one does not reopen it, and running the setup again
// from the main window restarts the walk-through.
TEST_F(ShellTest, GettingStartedOpensByItselfOncePerProcess) {
  launch();
  ASSERT_TRUE(processEventsUntil([&] { return app->scenes().windows(AppScenes::onboarding).size() == 1; }));
  EXPECT_TRUE(app->onboarding().hasClaimedAutomaticPresentation());
  EXPECT_EQ(app->onboarding().step(), VoiceOnboardingModel::Step::value);
  app->onboarding().setStep(VoiceOnboardingModel::Step::permissions);
  app->dismissWindow(AppScenes::onboarding);
  flushEvents();
  auto* first = mainWindow(0);
  first->hide();
  first->show();
  app->perform(AppCommand::newMainWindow);
  processEventsUntil([&] { return model->count("startup") == 2; });
  flushEvents();
  EXPECT_TRUE(app->scenes().windows(AppScenes::onboarding).empty());
  EXPECT_FALSE(store.contains("voice.onboarding.completed.v1"));

  mainWindow(1)->content().startGuidedSetup();
  flushEvents();
  EXPECT_EQ(app->scenes().windows(AppScenes::onboarding).size(), 1u);
  EXPECT_EQ(app->onboarding().step(), VoiceOnboardingModel::Step::value);
}

TEST_F(ShellTest, GettingStartedStaysClosedOnceCompleted) {
  store.set("voice.onboarding.completed.v1", true);
  launch();
  processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(app->scenes().windows(AppScenes::onboarding).empty());
  EXPECT_FALSE(app->onboarding().hasClaimedAutomaticPresentation());
}

TEST_F(ShellTest, TwoMainWindowsKeepTheirSectionsWhileASettingsTabShowsInBoth) {
  launch();
  app->perform(AppCommand::newMainWindow);
  flushEvents();
  ASSERT_EQ(mainWindows().size(), 2u);
  auto& first = mainWindow(0)->content();
  auto& second = mainWindow(1)->content();
  first.select(VoiceAppSection::dictionary);
  EXPECT_EQ(mainWindow(0)->selectedSection(), "dictionary");
  EXPECT_EQ(mainWindow(1)->selectedSection(), "overview");
  second.select(VoiceAppSection::settings);
  first.openSettingsTab("privacy");
  EXPECT_EQ(store.stringValue("voice.settings.selectedTab.v1"), "privacy");
  EXPECT_EQ(mainWindow(0)->selectedSection(), "settings");
  // The second window's Settings page is the settings view, on the shared tab.
  auto* page = dynamic_cast<VoiceSettingsView*>(second.pageWidget());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->presentation(), VoiceSettingsPresentation::inlined);
  EXPECT_EQ(page->objectName(), "voice.settings.inline.root");
  EXPECT_EQ(page->tabs()->currentWidget(), page->pane(VoiceSettingsTab::privacy));
  // Each window keeps its page across published changes.
  first.select(VoiceAppSection::conductor);
  model->publish();
  EXPECT_EQ(mainWindow(0)->selectedSection(), "conductor");
  EXPECT_EQ(mainWindow(1)->selectedSection(), "settings");
}

TEST_F(ShellTest, TheConductorCardOpensTheReviewWindowDirectly) {
  launch();
  model->plan = testing_support::madePlan({});
  model->publish();
  auto* main = mainWindow(0);
  main->content().select(VoiceAppSection::conductor);
  flushEvents();
  auto* card = main->content().cardAs<ConductorStatusCard>(VoiceCardKind::conductorStatus);
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->reviewButton(), nullptr);
  QTest::mouseClick(card->reviewButton(), Qt::LeftButton);
  flushEvents();
  auto review = app->scenes().windows(AppScenes::conductorReview);
  ASSERT_EQ(review.size(), 1u);
  auto* view = dynamic_cast<ConductorReviewView*>(review[0]);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->ribbon(), nullptr);
  // Not the controller's review request: nothing remembered, so nothing to give back.
  EXPECT_EQ(model->count("presentConductorReview"), 0);
  EXPECT_FALSE(model->actionReviewPresented);
  view->close();
  flushEvents();
  EXPECT_EQ(model->count("completeActionReviewDismissal"), 1);
  EXPECT_EQ(model->dismissalsCompleted, 0);
}

TEST_F(ShellTest, TheReviewButtonOpensTheReviewWindowWithoutActivation) {
  launch();
  auto* main = mainWindow(0);
  main->activateWindow();
  ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == main; }));
  main->content().openReviewWindow();
  flushEvents();
  auto review = app->scenes().windows(AppScenes::conductorReview);
  ASSERT_EQ(review.size(), 1u);
  // Whether the window takes the focus is the X server's to show (the Xvfb tests); offscreen
  // activates every shown window.
  EXPECT_TRUE(review[0]->testAttribute(Qt::WA_ShowWithoutActivating));
  main->content().startGuidedSetup();
  auto onboarding = app->scenes().windows(AppScenes::onboarding);
  ASSERT_EQ(onboarding.size(), 1u);
  EXPECT_FALSE(onboarding[0]->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(ShellTest, TheLabelHandsOverAtLaunchAndFollowsTheSymbol) {
  make();
  EXPECT_EQ(app->delegateHandOverCount(), 0);
  app->launch();
  EXPECT_GE(app->delegateHandOverCount(), 1);
  ASSERT_NE(app->label(), nullptr);
  EXPECT_EQ(app->label()->trayIcon(), nullptr) << "no tray host offscreen";
  EXPECT_EQ(app->label()->systemImage(), "mic.circle");
  model->displaySystemImage = "waveform.circle.fill";
  model->publish();
  EXPECT_EQ(app->label()->systemImage(), "waveform.circle.fill");

  // The handed-over action opens a main window, even when none is open.
  closeAll();
  ASSERT_TRUE(mainWindows().empty());
  app->openMainWindowAction()();
  flushEvents();
  EXPECT_EQ(mainWindows().size(), 1u);
}

TEST_F(ShellTest, TheTrayIconShowsTheSymbolAndOpensThePanel) {
  app = std::make_unique<KivVeskVoiceApp>(
      executor, store,
      [this] {
        auto m = std::make_unique<SimulatedVoiceAppController>();
        model = m.get();
        return m;
      },
      KivVeskVoiceApp::Options{true});
  app->launch();
  QSystemTrayIcon* tray = app->label()->trayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), "KivVoice");
  auto pixels = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
  EXPECT_EQ(pixels(tray->icon()), pixels(StatusSymbolIcons::icon("mic.circle")));
  model->displaySystemImage = "exclamationmark.triangle.fill";
  model->publish();
  EXPECT_EQ(pixels(tray->icon()), pixels(StatusSymbolIcons::icon("exclamationmark.triangle.fill")));
  EXPECT_NE(pixels(tray->icon()), pixels(StatusSymbolIcons::icon("mic.circle")));
  Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(app->scenes().windows(AppScenes::menuBarPanel).size(), 1u);
}

TEST_F(ShellTest, ClosingEveryWindowNeitherQuitsNorShutsDown) {
  launch();
  app->openWindow(AppScenes::settings);
  bool stillRunning = false;
  QTimer::singleShot(0, [&] { closeAll(); });
  QTimer::singleShot(100, [&] {
    stillRunning = true;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  EXPECT_TRUE(stillRunning);
  EXPECT_TRUE(mainWindows().empty());
  EXPECT_EQ(model->count("shutdown"), 0) << "no main window observed the end of the event loop";
}

TEST_F(ShellTest, QuitShutsDownOncePerOpenMainWindow) {
  launch();
  app->perform(AppCommand::newMainWindow);
  app->perform(AppCommand::newMainWindow);
  flushEvents();
  mainWindows().at(2)->close();
  flushEvents();
  ASSERT_EQ(mainWindows().size(), 2u);

  bool quitFromMenu = false;
  QTimer::singleShot(0, [&] {
    mainWindow(0)->menus().action(AppCommand::quit)->trigger();
    quitFromMenu = true;
  });
  QCoreApplication::exec();
  EXPECT_TRUE(quitFromMenu);
  EXPECT_EQ(model->count("shutdown"), 2);
  // The end of the event loop announces nothing a second time.
  app->terminate();
  EXPECT_EQ(model->count("shutdown"), 2);
}

TEST_F(ShellTest, ThePanelsQuitShutsDownThenQuitsAndTheMainWindowsShutDownAgain) {
  launch();
  app->openWindow(AppScenes::menuBarPanel);
  flushEvents();
  auto panels = app->scenes().windows(AppScenes::menuBarPanel);
  ASSERT_EQ(panels.size(), 1u);
  auto* quit = panels[0]->findChild<QWidget*>("voice.panel.quit");
  ASSERT_NE(quit, nullptr);
  std::vector<std::string> seen;
  auto observer = app->willTerminate.connect([&] { seen = model->calls; });
  QTimer::singleShot(0, [&] { static_cast<QAbstractButton*>(quit)->click(); });
  QCoreApplication::exec();
  // The panel's own shut-down came first; the main window's observer then ran it again.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "shutdown");
  EXPECT_EQ(model->count("shutdown"), 2);
}

TEST_F(ShellTest, ThePanelsWindowButtonsOpenAndBringTheWindowForward) {
  launch();
  app->openWindow(AppScenes::menuBarPanel);
  flushEvents();
  auto* panel = app->scenes().windows(AppScenes::menuBarPanel).at(0);
  static_cast<QAbstractButton*>(panel->findChild<QWidget*>("voice.panel.gettingStarted"))->click();
  flushEvents();
  auto onboarding = app->scenes().windows(AppScenes::onboarding);
  ASSERT_EQ(onboarding.size(), 1u);
  EXPECT_TRUE(onboarding[0]->isVisible());
  // The panel closed; the settings item opens the settings window on its tab.
  EXPECT_TRUE(app->scenes().windows(AppScenes::menuBarPanel).empty());
  flushEvents();
  app->openWindow(AppScenes::menuBarPanel);
  flushEvents();
  panel = app->scenes().windows(AppScenes::menuBarPanel).at(0);
  auto* settings = static_cast<QPushButton*>(panel->findChild<QWidget*>("voice.panel.settings"));
  settings->menu()->actions().at(2)->trigger();
  flushEvents();
  EXPECT_EQ(store.stringValue(AppScenes::selectedTabKey), "dictionary");
  ASSERT_EQ(app->scenes().windows(AppScenes::settings).size(), 1u);
  // The window is the settings view, opened on the chosen tab at least at its own size (wider
  // where a pane needs it, never wider than the screen).
  auto* window = dynamic_cast<VoiceSettingsView*>(app->scenes().windows(AppScenes::settings)[0]);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->objectName(), "voice.settings.window.root");
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_GE(window->width(), std::min(660, screen.width() - 32));
  EXPECT_LE(window->width(), screen.width());
  EXPECT_EQ(window->height(), 620);
  EXPECT_EQ(window->tabs()->currentWidget(), window->pane(VoiceSettingsTab::dictionary));
}

TEST_F(ShellTest, ActivationRefreshesOncePerOpenMainWindow) {
  launch();
  const int settled = model->count("refreshPermissionsAndRoute");
  app->applicationBecameActive();
  EXPECT_EQ(model->count("refreshPermissionsAndRoute"), settled + 1);
  app->perform(AppCommand::newMainWindow);
  flushEvents();
  const int withTwo = model->count("refreshPermissionsAndRoute");
  app->applicationBecameActive();
  EXPECT_EQ(model->count("refreshPermissionsAndRoute"), withTwo + 2);
  app->dismissWindow(AppScenes::main);
  flushEvents();
  app->applicationBecameActive();
  EXPECT_EQ(model->count("refreshPermissionsAndRoute"), withTwo + 2);
}

TEST_F(ShellTest, SingleInstanceScenesOpenOneWindow) {
  launch();
  for (auto id : {AppScenes::conductorReview, AppScenes::onboarding, AppScenes::settings, AppScenes::menuBarPanel}) {
    SCOPED_TRACE(std::string(id));
    app->openWindow(id);
    app->openWindow(id);
    flushEvents();
    auto windows = app->scenes().windows(id);
    ASSERT_EQ(windows.size(), 1u);
    auto scene = *AppScenes::descriptor(id);
    // The panel names itself apart from the main window, for a screen reader's list of windows.
    EXPECT_EQ(windows[0]->windowTitle().toStdString(),
              id == AppScenes::menuBarPanel ? std::string("KivVoice Panel") : std::string(scene.title));
    EXPECT_GE(windows[0]->width(), scene.width);
    // Closed, it opens anew.
    app->dismissWindow(id);
    flushEvents();
    EXPECT_TRUE(app->scenes().windows(id).empty());
    app->openWindow(id);
    EXPECT_EQ(app->scenes().windows(id).size(), 1u);
  }
  EXPECT_EQ(app->scenes().windows(AppScenes::conductorReview)[0]->size(), QSize(700, 560));
  EXPECT_EQ(app->scenes().windows(AppScenes::onboarding)[0]->size(), QSize(760, 640));
  EXPECT_EQ(mainWindows().size(), 1u);
}

TEST_F(ShellTest, MainWindowInstallsTheReviewClosuresThatOutliveIt) {
  make();
  EXPECT_FALSE(app->hasModel());
  app->launch();
  flushEvents();
  ASSERT_TRUE(model->openActionReviewWindow);
  ASSERT_TRUE(model->dismissActionReviewWindow);
  closeAll();
  model->openActionReviewWindow();
  EXPECT_EQ(app->scenes().windows(AppScenes::conductorReview).size(), 1u);
  model->dismissActionReviewWindow();
  flushEvents();
  EXPECT_TRUE(app->scenes().windows(AppScenes::conductorReview).empty());
}

TEST_F(ShellTest, MenusFollowPublishedChangesAndReachTheController) {
  launch();
  model->calls.clear();
  auto& menus = mainWindow(0)->menus();
  QAction* dictation = menus.action(AppCommand::dictation);
  QAction* conductor = menus.action(AppCommand::conductor);
  QAction* cancel = menus.action(AppCommand::cancel);
  EXPECT_EQ(dictation->text(), "Start Dictation");
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(cancel->shortcut(), QKeySequence(Qt::Key_Escape));
  EXPECT_EQ(cancel->shortcutContext(), Qt::WindowShortcut);
  EXPECT_EQ(menus.action(AppCommand::newMainWindow)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
  EXPECT_EQ(menus.action(AppCommand::quit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

  model->state = VoiceSessionState::Listening{};
  model->busy = true;
  model->publish();
  EXPECT_EQ(dictation->text(), "Stop Dictation");
  EXPECT_FALSE(conductor->isEnabled());
  EXPECT_TRUE(cancel->isEnabled());
  cancel->trigger();
  dictation->trigger();

  model->state = VoiceSessionState::Ready{};
  model->busy = false;
  model->needsInsertion = true;
  model->publish();
  EXPECT_EQ(dictation->text(), "Insert Result");
  dictation->trigger();
  conductor->trigger();
  EXPECT_EQ(model->calls,
            (std::vector<std::string>{"cancelDictation", "toggleDictation", "insertReadyText", "toggleConductor"}));

  menus.action(AppCommand::openSettings)->trigger();
  menus.action(AppCommand::openMenuBarPanel)->trigger();
  EXPECT_EQ(app->scenes().windows(AppScenes::settings).size(), 1u);
  EXPECT_EQ(app->scenes().windows(AppScenes::menuBarPanel).size(), 1u);
}

TEST_F(ShellTest, EscapeCancelsOnlyWhileCancelIsEnabled) {
  launch();
  model->calls.clear();
  auto* window = mainWindow(0);
  QApplication::setActiveWindow(window);
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(model->calls.empty()) << "not busy: Cancel is disabled";

  model->state = VoiceSessionState::Processing{};
  model->busy = true;
  model->publish();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(model->calls, std::vector<std::string>{"cancelDictation"});

  // A confirmed action runs: Escape does nothing.
  model->executing = true;
  model->publish();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(model->count("cancelDictation"), 1);
}

TEST_F(ShellTest, ReopeningBringsAMainWindowBack) {
  launch();
  // Launch brings the first main window forward half a second later.
  ASSERT_TRUE(processEventsUntil([&] { return !app->delegate().hasPresentationTask(); }));
  app->reopen();
  EXPECT_EQ(mainWindows().size(), 1u) << "an open main window stays the only one";
  EXPECT_FALSE(app->delegate().hasPresentationTask());

  // A minimized main window comes back half a second later.
  mainWindows()[0]->showMinimized();
  ASSERT_TRUE(processEventsUntil([&] { return mainWindows()[0]->isMinimized(); }));
  app->reopen();
  EXPECT_TRUE(app->delegate().hasPresentationTask());
  ASSERT_TRUE(processEventsUntil([&] { return !app->delegate().hasPresentationTask(); }));
  EXPECT_FALSE(mainWindows()[0]->isMinimized());
  EXPECT_TRUE(mainWindows()[0]->isVisible());

  // With only the settings window open, it is not taken for the main window.
  closeAll();
  app->openWindow(AppScenes::settings);
  app->reopen();
  flushEvents();
  EXPECT_EQ(mainWindows().size(), 1u);
  ASSERT_TRUE(processEventsUntil([&] { return !app->delegate().hasPresentationTask(); }));
  EXPECT_EQ(app->scenes().windows(AppScenes::settings).size(), 1u);
}

// The panel's Open KivVoice does what another launch does: the one main window comes to the
// front, a minimized one comes back, and a window opens only when none is open.
TEST_F(ShellTest, ThePanelsOpenKivVoiceShowsTheOneMainWindow) {
  launch();
  ASSERT_TRUE(processEventsUntil([&] { return !app->delegate().hasPresentationTask(); }));
  auto pressOpen = [&] {
    app->openWindow(AppScenes::menuBarPanel);
    flushEvents();
    auto panels = app->scenes().windows(AppScenes::menuBarPanel);
    ASSERT_EQ(panels.size(), 1u);
    auto* open = qobject_cast<QAbstractButton*>(panels[0]->findChild<QWidget*>("voice.panel.openMain"));
    ASSERT_NE(open, nullptr);
    open->click();
    flushEvents();
    EXPECT_TRUE(app->scenes().windows(AppScenes::menuBarPanel).empty()) << "the panel stays open";
  };

  QWidget* first = mainWindows().at(0);
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    pressOpen();
    ASSERT_EQ(mainWindows().size(), 1u);
    EXPECT_EQ(mainWindows()[0], first);
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == first; }));
  }

  first->showMinimized();
  ASSERT_TRUE(processEventsUntil([&] { return first->isMinimized(); }));
  pressOpen();
  ASSERT_TRUE(processEventsUntil([&] { return !app->delegate().hasPresentationTask(); }));
  ASSERT_EQ(mainWindows().size(), 1u);
  EXPECT_FALSE(first->isMinimized());
  EXPECT_TRUE(first->isVisible());

  closeAll();
  ASSERT_TRUE(mainWindows().empty());
  pressOpen();
  ASSERT_TRUE(processEventsUntil([&] { return !app->delegate().hasPresentationTask(); }));
  ASSERT_EQ(mainWindows().size(), 1u);
  EXPECT_TRUE(mainWindows()[0]->isVisible());
}

TEST_F(ShellTest, TheDelegateFindsTheFileMenusNewWindowCommand) {
  launch();
  auto menus = app->delegateMenus();
  const auto* command = VoiceAppDelegate::newMainWindowCommand(menus);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->title, "New KivVoice Window");
  EXPECT_EQ(command->keyEquivalent, "N");
  EXPECT_EQ(command->modifiers, unsigned(VoiceAppDelegate::control));
  command->perform();
  flushEvents();
  EXPECT_EQ(mainWindows().size(), 2u);
}

TEST(StatusSymbolIcons, EveryPublishedSymbolHasAnIcon) {
  testing::offscreenApplication();
  for (const char* symbol :
       {"mic.circle", "waveform.circle.fill", "sparkles", "text.cursor", "checkmark.circle.fill",
        "questionmark.diamond.fill", "exclamationmark.triangle.fill", "checkmark.shield",
        "arrow.up.forward.circle.fill", "xmark.circle.fill", "clock.badge.exclamationmark.fill",
        "hand.raised.circle.fill", "minus.circle.fill"}) {
    SCOPED_TRACE(symbol);
    EXPECT_TRUE(StatusSymbolIcons::standardPixmap(symbol));
    EXPECT_FALSE(StatusSymbolIcons::icon(symbol).isNull());
  }
  EXPECT_FALSE(StatusSymbolIcons::standardPixmap("no.such.symbol"));
  EXPECT_FALSE(StatusSymbolIcons::icon("no.such.symbol").isNull());
}

}  // namespace
}  // namespace kiv
