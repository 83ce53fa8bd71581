#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVeskVoiceApp.h"

#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMainWindow.h"
#include "KivVeskVoice/Shell/Qt/PlaceholderView.h"
#include "KivVeskVoice/Shell/Qt/VoiceMenuBarContentView.h"
#include "KivVeskVoice/Settings/VoicePreferencesMigration.h"
#include "common/Logger.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>

namespace kiv {

namespace {
const Logger& log() {
  static const Logger logger("Application");
  return logger;
}
}  // namespace

KivVeskVoiceApp::KivVeskVoiceApp(Executor& executor, PreferencesStore& defaults, ModelFactory makeModel,
                                 Options options)
    : executor_(executor),
      defaults_(defaults),
      makeModel_(std::move(makeModel)),
      options_(options),
      connections_(std::make_unique<QObject>()) {
  // Earlier builds' settings are carried over before anything can read the store.
  VoicePreferencesMigration::migrateIfNeeded(defaults_);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, connections_.get(),
                   [this](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) applicationBecameActive();
                   });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, connections_.get(), [this] { announceTermination(); });
  declareScenes();
}

KivVeskVoiceApp::~KivVeskVoiceApp() {
  connections_.reset();
  label_.reset();
}

VoiceAppControlling& KivVeskVoiceApp::model() {
  if (!model_) model_ = makeModel_();
  return *model_;
}

void KivVeskVoiceApp::declareScenes() {
  scenes_.setFactory(AppScenes::main, [this](const AppSceneDescriptor&, const std::string&) -> QWidget* {
    return new KivVoiceMainWindow(KivVoiceMainWindow::Context{
        model(),
        executor_,
        [this](std::string_view id) { openWindow(id); },
        [this](std::string_view id) { dismissWindow(id); },
        [this](std::string_view id) { scenes_.open(id, false); },
        defaults_,
        [this](std::function<void()> open) { connectAppDelegate(std::move(open)); },
        [this](AppCommand c) { perform(c); },
        didBecomeActive,
        willTerminate,
        options_.showsTrayIcon,
    });
  });
  // Review, Getting Started and settings show placeholders until their views are built.
  for (auto id : {AppScenes::conductorReview, AppScenes::onboarding, AppScenes::settings}) {
    scenes_.setFactory(id, [](const AppSceneDescriptor& scene, const std::string&) -> QWidget* {
      return new PlaceholderView(scene.title);
    });
  }
  scenes_.setFactory(AppScenes::menuBarPanel, [this](const AppSceneDescriptor&, const std::string&) -> QWidget* {
    return new VoiceMenuBarContentView(VoiceMenuBarContentView::Context{
        model(),
        defaults_,
        [this](std::string_view id) { panelRequest_ = scenes_.open(id, false); },
        [this] { panelRequest_ = scenes_.open(AppScenes::settings, false); },
        [this] {
          if (panelRequest_) SceneManager::bringForward(panelRequest_, true);
        },
        // No onboarding model exists yet.
        {},
        [this] { terminate(); },
    });
  });
}

void KivVeskVoiceApp::launch() {
  label_ = std::make_unique<KivVoiceMenuBarLabel>(KivVoiceMenuBarLabel::Context{
      model(),
      [this](std::string_view id) { openWindow(id); },
      [this](std::function<void()> open) { connectAppDelegate(std::move(open)); },
      options_.showsTrayIcon,
  });
  openWindow(AppScenes::main);
}

void KivVeskVoiceApp::openWindow(std::string_view identifier) {
  if (identifier == AppScenes::menuBarPanel) {
    openMenuBarPanel();
    return;
  }
  if (!scenes_.open(identifier)) log().error("event=open_window_failed scene=%.*s", static_cast<int>(identifier.size()),
                                             identifier.data());
}

void KivVeskVoiceApp::openMenuBarPanel() {
  std::optional<QRect> anchor;
  if (label_ && label_->trayIcon() && label_->trayIcon()->geometry().isValid()) {
    anchor = label_->trayIcon()->geometry();
  } else if (auto* window = qobject_cast<QMainWindow*>(QApplication::activeWindow()); window && window->menuBar()) {
    QWidget* bar = window->menuBar();
    anchor = QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  }
  QWidget* panel = scenes_.open(AppScenes::menuBarPanel);
  if (!panel) {
    log().error("event=open_window_failed scene=menu-bar-panel");
    return;
  }
  panel->adjustSize();
  QPoint pointer = QCursor::pos();
  QScreen* screen = anchor ? QGuiApplication::screenAt(anchor->center()) : QGuiApplication::screenAt(pointer);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    panel->move(VoiceMenuBarContentView::popupPosition(panel->size(), anchor, pointer, screen->availableGeometry()));
  }
}

void KivVeskVoiceApp::dismissWindow(std::string_view identifier) { scenes_.dismiss(identifier); }

void KivVeskVoiceApp::perform(AppCommand command) {
  switch (command) {
    case AppCommand::newMainWindow:
      openWindow(AppScenes::main);
      break;
    case AppCommand::openSettings:
      openWindow(AppScenes::settings);
      break;
    case AppCommand::openMenuBarPanel:
      openWindow(AppScenes::menuBarPanel);
      break;
    case AppCommand::quit:
      terminate();
      break;
    default:
      AppMenus::performVoiceCommand(command, model());
      break;
  }
}

void KivVeskVoiceApp::connectAppDelegate(std::function<void()> openMainWindow) {
  // The delegate's own main-window request comes later; until then the action is kept for a
  // second launch of the program.
  openMainWindowAction_ = std::move(openMainWindow);
  ++delegateHandOvers_;
}

void KivVeskVoiceApp::reopen() {
  auto windows = scenes_.windows(AppScenes::main);
  if (!windows.empty()) {
    SceneManager::bringForward(windows.back());
    return;
  }
  if (openMainWindowAction_) {
    openMainWindowAction_();
  } else {
    openWindow(AppScenes::main);
  }
}

void KivVeskVoiceApp::applicationBecameActive() { didBecomeActive.emit(); }

void KivVeskVoiceApp::announceTermination() {
  if (terminationAnnounced_) return;
  terminationAnnounced_ = true;
  log().notice("event=terminate");
  willTerminate.emit();
}

void KivVeskVoiceApp::terminate() {
  announceTermination();
  QCoreApplication::quit();
}

}  // namespace kiv
