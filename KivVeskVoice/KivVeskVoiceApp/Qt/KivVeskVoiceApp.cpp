#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVeskVoiceApp.h"

#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMainWindow.h"
#include "KivVeskVoice/Shell/Qt/PlaceholderView.h"
#include "KivVeskVoice/Settings/VoicePreferencesMigration.h"
#include "common/Logger.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {
const Logger& log() {
  static const Logger logger("Application");
  return logger;
}

QPushButton* addButton(QLayout* layout, QWidget* parent, const char* title, std::function<void()> action) {
  auto* button = new QPushButton(QString::fromStdString(VoiceL10n::format(title)), parent);
  QObject::connect(button, &QPushButton::clicked, [action = std::move(action)] { action(); });
  layout->addWidget(button);
  return button;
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
    });
  });
  // Review, Getting Started and settings show placeholders until their views are built.
  for (auto id : {AppScenes::conductorReview, AppScenes::onboarding, AppScenes::settings}) {
    scenes_.setFactory(id, [](const AppSceneDescriptor& scene, const std::string&) -> QWidget* {
      return new PlaceholderView(scene.title);
    });
  }
  scenes_.setFactory(AppScenes::menuBarPanel, [this](const AppSceneDescriptor& scene, const std::string&) -> QWidget* {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new PlaceholderView(scene.title, panel));
    auto* row = new QHBoxLayout;
    addButton(row, panel, "Open KivVoice", [this] { reopen(); });
    addButton(row, panel, "Quit KivVoice", [this] { perform(AppCommand::quit); });
    layout->addLayout(row);
    return panel;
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
  if (!scenes_.open(identifier)) log().error("event=open_window_failed scene=%.*s", static_cast<int>(identifier.size()),
                                             identifier.data());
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
