#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVeskVoiceApp.h"

#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/ConductorViews/ConductorDateText.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewView.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMainWindow.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingView.h"
#include "KivVeskVoice/Shell/Qt/VoiceMenuBarContentView.h"
#include "KivVeskVoice/Settings/Qt/VoiceSettingsView.h"
#include "KivVeskVoice/Settings/VoicePreferencesMigration.h"
#include "KivVeskVoice/SharedViews/Qt/ComboBoxAccessibility.h"
#include "KivVeskVoice/SharedViews/Qt/WheelFocusGuard.h"
#include "common/Logger.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmapCache>
#include <QScreen>
#include <QSystemTrayIcon>

namespace kiv {

namespace {
constexpr int kPixmapCacheKiB = 2048;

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
      windowList_([this] { return orderedWindows(); }, [this](const QWidget* w) { return windowIdentifier(w); },
                  [this](QWidget*) { bringAutomaticOnboardingForward(); }),
      delegate_(std::make_unique<VoiceAppDelegate>(executor_, windowList_, [this] { return delegateMenus(); })),
      connections_(std::make_unique<QObject>()) {
  // Earlier builds' settings are carried over before anything can read the store.
  VoicePreferencesMigration::migrateIfNeeded(defaults_);
  onboarding_ = std::make_unique<VoiceOnboardingModel>();
  QGuiApplication::setQuitOnLastWindowClosed(delegate_->applicationShouldTerminateAfterLastWindowClosed());
  // Before any window exists, so that no control of any window turns on an unfocused wheel.
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    WheelFocusGuard::install(*application);
  }
  // Before any combo box's list is read by assistive technology, which then keeps Qt's own.
  ComboBoxAccessibility::install();
  // The style keeps the pictures of controls it drew in the pixmap cache, under keys that hold
  // the palette's identity, and every change of a control's colours makes a new palette: the
  // dictation tile's button turns red and back at each dictation, so each dictation left about
  // 130 KiB of pictures that are never drawn again, until Qt's 10 MiB bound. 2 MiB holds every
  // picture the windows show at once.
  QPixmapCache::setCacheLimit(kPixmapCacheKiB);
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, connections_.get(),
                   [this](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) applicationBecameActive();
                   });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, connections_.get(), [this] { announceTermination(); });
  declareScenes();
}

KivVeskVoiceApp::~KivVeskVoiceApp() {
  connections_.reset();
  // The windows go while every member they call back into still exists; the delegate goes
  // first, so that what they hand over on the way reaches no one.
  delegate_.reset();
  scenes_.deleteAll();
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
        onboarding_.get(),
    });
  });
  scenes_.setFactory(AppScenes::onboarding, [this](const AppSceneDescriptor&, const std::string&) -> QWidget* {
    return new VoiceOnboardingView(VoiceOnboardingView::Context{
        model(), *onboarding_, executor_, defaults_, [this] { dismissWindow(AppScenes::onboarding); }});
  });
  scenes_.setFactory(AppScenes::settings, [this](const AppSceneDescriptor&, const std::string&) -> QWidget* {
    return new VoiceSettingsView(model(), defaults_, VoiceSettingsPresentation::window);
  });
  scenes_.setFactory(AppScenes::conductorReview, [this](const AppSceneDescriptor&, const std::string&) -> QWidget* {
    return new ConductorReviewView(ConductorReviewView::Context{model(), executor_, ConductorCoordinator::systemNow,
                                                                ConductorDateText::hostTimeZoneIdentifier()});
  });
  scenes_.setFactory(AppScenes::menuBarPanel, [this](const AppSceneDescriptor&, const std::string&) -> QWidget* {
    return new VoiceMenuBarContentView(VoiceMenuBarContentView::Context{
        model(),
        defaults_,
        [this](std::string_view id) { panelRequest_ = scenes_.open(id, false); },
        [this] { panelRequest_ = scenes_.open(AppScenes::settings, false); },
        [this] {
          if (panelRequest_) SceneManager::bringForward(panelRequest_, true);
        },
        [this] { onboarding_->restart(); },
        [this] { terminate(); },
        [this] {
          panelRequest_ = nullptr;
          reopen();
        },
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
  delegate_->applicationDidFinishLaunching();
}

std::vector<QWidget*> KivVeskVoiceApp::orderedWindows() const {
  // The active window first, then the scenes' windows newest first, then whatever else is
  // top level (the overlay panel, popups).
  std::vector<QWidget*> out;
  if (QWidget* active = QApplication::activeWindow()) out.push_back(active);
  for (QWidget* w : scenes_.allWindows()) out.push_back(w);
  for (QWidget* w : QApplication::topLevelWidgets()) out.push_back(w);
  return out;
}

std::string KivVeskVoiceApp::windowIdentifier(const QWidget* window) const {
  // The other scenes' windows go by their scene, whatever their content names itself (the
  // settings view is "voice.settings.window.root").
  auto scene = scenes_.sceneIdentifier(window);
  if (!scene.empty() && scene != AppScenes::main) return scene;
  if (!window->objectName().isEmpty()) return window->objectName().toStdString();
  // A main window not yet stamped goes by its name in the group.
  return scene == AppScenes::main ? scenes_.windowName(window) : scene;
}

std::vector<VoiceAppDelegate::Menu> KivVeskVoiceApp::delegateMenus() {
  std::vector<VoiceAppDelegate::Menu> out;
  for (const AppMenu& menu : AppMenus::build(VoiceCommandInputs::of(model()), options_.showsTrayIcon)) {
    VoiceAppDelegate::Menu m{menu.title, {}};
    for (const AppMenuItem& item : menu.items) {
      if (!item.command) continue;
      // "Ctrl+Shift+N": the modifiers, then the key.
      VoiceAppDelegate::MenuItem out{item.title, {}, 0, item.enabled, [this, c = *item.command] { perform(c); }};
      QKeySequence keys(QString::fromStdString(item.shortcut), QKeySequence::PortableText);
      if (!keys.isEmpty()) {
        QKeyCombination combination = keys[0];
        Qt::KeyboardModifiers mods = combination.keyboardModifiers();
        if (mods.testFlag(Qt::ShiftModifier)) out.modifiers |= VoiceAppDelegate::shift;
        if (mods.testFlag(Qt::ControlModifier)) out.modifiers |= VoiceAppDelegate::control;
        if (mods.testFlag(Qt::AltModifier)) out.modifiers |= VoiceAppDelegate::alt;
        if (mods.testFlag(Qt::MetaModifier)) out.modifiers |= VoiceAppDelegate::meta;
        out.keyEquivalent = QKeySequence(combination.key()).toString(QKeySequence::PortableText).toStdString();
      }
      m.items.push_back(std::move(out));
    }
    out.push_back(std::move(m));
  }
  return out;
}

void KivVeskVoiceApp::bringAutomaticOnboardingForward() {
  // Getting Started opens by itself as soon as the first main window shows, before the launch
  // brings that main window forward; once that has happened, Getting Started goes back on top.
  if (automaticOnboardingBroughtForward_ || !onboarding_->hasClaimedAutomaticPresentation()) return;
  auto windows = scenes_.windows(AppScenes::onboarding);
  if (windows.empty()) return;
  automaticOnboardingBroughtForward_ = true;
  SceneManager::bringForward(windows.front(), true);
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
  if (!delegate_) return;
  openMainWindowAction_ = openMainWindow;
  ++delegateHandOvers_;
  delegate_->connect(std::move(openMainWindow));
}

void KivVeskVoiceApp::reopen() {
  // The application is activated before the delegate hears of the reopen, which then only
  // shows a main window where none is showing.
  windowList_.activateIgnoringOtherApplications();
  if (delegate_) delegate_->applicationShouldHandleReopen();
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
