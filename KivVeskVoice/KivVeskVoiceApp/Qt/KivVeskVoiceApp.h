#pragma once
// The application type: runs the one-time preference migration before any session controller
// exists, makes the controller on first use and keeps it for the life of the process, declares
// the scenes (main windows, Action Review, Getting Started, settings, the menu-bar panel) and
// the status label, and turns the desktop's activation and termination into the two
// announcements that main windows observe. Closing the last window never ends the process;
// only terminate() does, and it announces the termination once.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMenuBarLabel.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/SceneManager.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceCommandMenu.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"
#include "KivVeskVoice/Shell/Qt/QtVoiceAppWindowList.h"
#include "KivVeskVoice/Shell/VoiceAppDelegate.h"
#include "common/Executor.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

class QObject;

namespace kiv {

class KivVeskVoiceApp {
 public:
  using ModelFactory = std::function<std::unique_ptr<VoiceAppControlling>()>;

  struct Options {
    // Show a tray icon; false where the desktop has no tray host.
    bool showsTrayIcon = false;
  };

  // A QApplication must exist. Runs the migration on `defaults` at once; `makeModel` runs on
  // first use of the model.
  KivVeskVoiceApp(Executor& executor, PreferencesStore& defaults, ModelFactory makeModel, Options options);
  ~KivVeskVoiceApp();
  KivVeskVoiceApp(const KivVeskVoiceApp&) = delete;
  KivVeskVoiceApp& operator=(const KivVeskVoiceApp&) = delete;

  // Makes the status label (which hands the delegate an open-main-window action), then tells
  // the delegate that launching has finished: it opens a main window through that action and
  // brings it forward half a second later.
  void launch();

  VoiceAppControlling& model();
  bool hasModel() const { return model_ != nullptr; }
  // The one Getting Started model of the process, made right after the migration.
  VoiceOnboardingModel& onboarding() { return *onboarding_; }
  SceneManager& scenes() { return scenes_; }
  KivVoiceMenuBarLabel* label() const { return label_.get(); }

  // The panel opens as a popup under the tray icon, else under the active main window's menu
  // bar, else at the pointer.
  void openWindow(std::string_view identifier);
  void dismissWindow(std::string_view identifier);
  // A File-menu or panel command.
  void perform(AppCommand command);

  // Another launch of the program, or the panel's Open KivVoice, asked for the application: a
  // visible main window comes to the front; a minimized one comes back, or the delegate's
  // action opens one when none is open.
  void reopen();
  VoiceAppDelegate& delegate() { return *delegate_; }
  // The File and Voice menus as the delegate searches them for New Window.
  std::vector<VoiceAppDelegate::Menu> delegateMenus();

  // The latest open-main-window action handed to the delegate; empty before the first.
  const std::function<void()>& openMainWindowAction() const { return openMainWindowAction_; }
  int delegateHandOverCount() const { return delegateHandOvers_; }

  // Announced when the application becomes active.
  void applicationBecameActive();
  // Announces the termination (once), then ends the event loop.
  void terminate();

  Signal<> didBecomeActive;
  Signal<> willTerminate;

 private:
  // After the launch presented the main window: Getting Started, if it opened by itself, in front.
  void bringAutomaticOnboardingForward();
  void connectAppDelegate(std::function<void()> openMainWindow);
  void announceTermination();
  void declareScenes();
  void openMenuBarPanel();
  std::vector<QWidget*> orderedWindows() const;
  std::string windowIdentifier(const QWidget* window) const;

  Executor& executor_;
  PreferencesStore& defaults_;
  ModelFactory makeModel_;
  Options options_;
  std::unique_ptr<VoiceAppControlling> model_;
  // Before the scenes, so that it outlives every window that observes it.
  std::unique_ptr<VoiceOnboardingModel> onboarding_;
  SceneManager scenes_;
  // After the scenes, so that both go before the windows they look at.
  QtVoiceAppWindowList windowList_;
  std::unique_ptr<VoiceAppDelegate> delegate_;
  std::unique_ptr<KivVoiceMenuBarLabel> label_;
  std::function<void()> openMainWindowAction_;
  int delegateHandOvers_ = 0;
  bool terminationAnnounced_ = false;
  // Getting Started that opened by itself was put back in front of the presented main window.
  bool automaticOnboardingBroughtForward_ = false;
  // The window the panel asked for last, which its activation brings to the front.
  QPointer<QWidget> panelRequest_;
  std::unique_ptr<QObject> connections_;
};

}  // namespace kiv
