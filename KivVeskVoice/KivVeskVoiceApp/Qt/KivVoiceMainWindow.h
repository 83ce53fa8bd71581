#pragma once
// The window of the "main" group. It carries the main-window identifier from its creation,
// renders the File and Voice menus, and ties itself to the session controller: on every show it
// hands the application an open-main-window action and installs the Action Review closures; on
// its first show it posts the controller's start-up; while it exists, every activation of the
// application refreshes the permissions and the application's termination shuts the
// controller down (once per open main window, as each window observes on its own). Beside its
// content sits the invisible presenter that opens Getting Started once on a first launch.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/MenuBarRenderer.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"
#include "common/Executor.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv {

class VoiceContentView;

class KivVoiceMainWindow final : public QMainWindow {
 public:
  struct Context {
    VoiceAppControlling& model;
    Executor& executor;
    // Opens and closes window scenes by identifier.
    std::function<void(std::string_view)> openWindow;
    std::function<void(std::string_view)> dismissWindow;
    // Opens a window scene without activating the application.
    std::function<void(std::string_view)> openWindowWithoutActivating;
    // The preferences that hold the shared settings tab.
    PreferencesStore& defaults;
    // Hands the application delegate a way to open a main window.
    std::function<void(std::function<void()>)> connectAppDelegate;
    // File menu commands belong to the application.
    std::function<void(AppCommand)> performApplicationCommand;
    Signal<>& didBecomeActive;
    Signal<>& willTerminate;
    // Without a tray icon the File menu offers the panel.
    bool hasTrayIcon = false;
    // The process's Getting Started model: the window holds its automatic presenter and
    // restarts it before running the setup again. None, none of either.
    VoiceOnboardingModel* onboarding = nullptr;
  };

  // Set once the user has been told, on closing the window of a desktop without a tray, where
  // KivVoice went.
  static constexpr std::string_view noTrayNoticeKey = "voice.linux.noTrayNoticeShown.v1";

  explicit KivVoiceMainWindow(Context context);
  ~KivVoiceMainWindow() override;

  // The selected section's stored text, kept per window and in memory only.
  const std::string& selectedSection() const;
  void setSelectedSection(std::string section);
  VoiceContentView& content() const { return *content_; }

  MenuBarRenderer& menus() { return *menus_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void handOver();
  void perform(AppCommand command);

  Context context_;
  std::unique_ptr<MenuBarRenderer> menus_;
  VoiceContentView* content_;
  bool startupPosted_ = false;
  TaskHandle startupTask_;
  Connection activeObserver_;
  Connection terminateObserver_;
};

}  // namespace kiv
