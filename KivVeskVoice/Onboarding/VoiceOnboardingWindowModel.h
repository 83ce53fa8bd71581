#pragma once
// The Getting Started window's rules around its steps: the header's title and counter, which
// content fills the window, the footer's buttons, the completion preference and the handlers
// that react to changes (never to the initial values). The widget only draws what this says,
// forwards the user's actions, and moves the focus to the element this names.
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingReadiness.h"
#include "KivVeskVoice/SessionState/VoiceKeyDelivery.h"
#include "KivVeskVoice/SessionState/VoiceSessionState.h"
#include "common/Executor.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

namespace VoiceOnboardingPreferences {
// True once the user skipped or finished Getting Started; nothing sets it back.
inline constexpr std::string_view completedKey = "voice.onboarding.completed.v1";
}  // namespace VoiceOnboardingPreferences

// What the window reads of the session controller, in one reading.
struct VoiceOnboardingInputs {
  VoiceSessionState sessionState;
  std::string finalTranscript;
  bool isBusy = false;
  bool isHotKeyRegistered = true;
  // Who delivers the dictation key; on Wayland the status line says whether the desktop bound
  // it, and the names below are the desktop's.
  VoiceDesktopKey dictationKey;
  // The binding to add in the desktop's settings (see VoiceAppControlling); empty when unknown.
  std::string desktopShortcutHint;
  // Where the desktop's keys are changed, while it binds them.
  VoiceKeyBindingPlace keyBindingPlace = VoiceKeyBindingPlace::desktopSettings;
  bool effectiveSpeechIsLocal = true;
  std::string pushToTalkShortcutDisplayName;
  // The key that stands in for the Function key, which holds Conductor.
  std::string conductorShortcutDisplayName;
  std::string shortcutMessage;
  // The permissions and the recognition, for the readiness checks.
  SystemSettingsGuidance::Permissions permissions;
  bool effectiveSpeechPermissionIsAuthorized = true;
  VoiceSpeechAvailability speechAvailability{true, true};
  bool needsSpeechModel = false;
  bool isAdHocTestBuild = false;
  // The last System Settings link the desktop could not open.
  std::optional<std::string> unopenedSettingsURL;
  // The trial step's session details.
  std::string detailMessage;
  bool resultNeedsInsertion = false;
  std::string speechRecognitionEngineTitle;
  InputMethodCompatibilityService::State compatibilityState = InputMethodCompatibilityService::State::unavailableInBuild;
  std::string compatibilityDetailMessage;
  // The helper is the one route into terminals and browsers here (see VoiceAppControlling).
  bool inputMethodServesTerminals = false;
  friend bool operator==(const VoiceOnboardingInputs&, const VoiceOnboardingInputs&) = default;

  VoiceOnboardingReadinessInputs readiness() const;
};

// Where the window moves the focus: the step title, the trial's test field (keyboard focus),
// the shortcut status and the speech preflight card (screen-reader focus).
enum class VoiceOnboardingFocusTarget { stepHeading, testEditor, shortcutStatus, speechCard };

struct VoiceOnboardingFooter {
  struct Button {
    std::string title;
    bool isShown = false;
    bool isEnabled = false;
    friend bool operator==(const Button&, const Button&) = default;
  };
  Button back;
  Button skip;
  // "Next", or "Continue" at the trial.
  Button next;
  // "Start using KivVoice", at the last step only.
  Button start;
  // The prominent button, which Return presses: `next`, or `start` at the last step.
  bool defaultIsStart = false;
  friend bool operator==(const VoiceOnboardingFooter&, const VoiceOnboardingFooter&) = default;

  static VoiceOnboardingFooter make(VoiceOnboardingModel::Step step, bool isBusy, bool didCompleteFirstVoiceInput);
};

namespace VoiceOnboardingHeader {
inline constexpr int stepCount = 6;
std::string stepTitle(VoiceOnboardingModel::Step step, bool effectiveSpeechIsLocal);
// "Step %d of %d"; also the progress bar's accessibility value.
std::string stepCounter(VoiceOnboardingModel::Step step);
// "Getting Started": the caption above the title and the progress bar's accessibility label.
std::string caption();
}  // namespace VoiceOnboardingHeader

class VoiceOnboardingWindowModel {
 public:
  struct Actions {
    std::function<void()> refreshPermissionsAndRoute;
    // Moves keyboard focus (the test field) or screen-reader focus (the others).
    std::function<void(VoiceOnboardingFocusTarget)> focus;
    // Closes the window "onboarding".
    std::function<void()> dismiss;
  };

  // `main` runs the deferred focus changes one turn later.
  VoiceOnboardingWindowModel(Executor& main, VoiceOnboardingModel& onboarding, PreferencesStore& defaults,
                             VoiceOnboardingInputs inputs, Actions actions);
  ~VoiceOnboardingWindowModel();
  VoiceOnboardingWindowModel(const VoiceOnboardingWindowModel&) = delete;
  VoiceOnboardingWindowModel& operator=(const VoiceOnboardingWindowModel&) = delete;

  VoiceOnboardingModel& onboarding() const { return onboarding_; }
  const VoiceOnboardingInputs& inputs() const { return inputs_; }

  // The view came on screen: the permissions are read again, the focus goes to the step's
  // title, and the shortcut step recovers a lost hot key.
  void appear();
  // A new reading of the controller; the handlers run for what changed.
  void update(VoiceOnboardingInputs inputs);

  // The window's own state, fresh with each new window content.
  const std::string& testText() const { return testText_; }
  void setTestText(std::string text);
  bool showsShortcutOptions() const { return showsShortcutOptions_; }
  void setShowsShortcutOptions(bool shows);
  bool showsCompatibilityHelp() const { return showsCompatibilityHelp_; }
  void setShowsCompatibilityHelp(bool shows);

  // Header, content and footer.
  std::string stepTitle() const;
  std::string stepCounter() const;
  int progressValue() const { return VoiceOnboardingModel::rawValue(onboarding_.step()) + 1; }
  // The models step hands the whole content area to the Local AI pane, which scrolls itself.
  bool contentScrolls() const { return onboarding_.step() != VoiceOnboardingModel::Step::models; }
  VoiceOnboardingFooter footer() const;

  // The footer's actions; each does nothing while its button is hidden or disabled.
  void back();
  void skip();
  void next();
  void startUsing();
  // Return: the prominent button.
  void performDefaultAction();

  // The shortcut step's recovery: opens the options and, one turn later, moves screen-reader
  // focus to the shortcut status, so it lands after the step title's.
  void prepareShortcutRecoveryIfNeeded(VoiceOnboardingModel::Step step);
  void focusShortcutRecovery();
  // The trial's warning card button: the shortcut step with its options and focus, the
  // permissions step, or, for the language, screen-reader focus on the speech card one turn
  // later. Does nothing while busy, as the button is off then.
  void recoverFirstVoiceSetup();

  // After any change of what the window shows (inputs, step, trial result, own state).
  Signal<> changed;

 private:
  void stepDidChange(VoiceOnboardingModel::Step step);
  void complete();
  void focusLater(VoiceOnboardingFocusTarget target);

  Executor& main_;
  VoiceOnboardingModel& onboarding_;
  PreferencesStore& defaults_;
  VoiceOnboardingInputs inputs_;
  Actions actions_;
  std::string testText_;
  bool showsShortcutOptions_ = false;
  bool showsCompatibilityHelp_ = false;
  // Deferred work checks this, so none of it runs after the window's content went away.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  Connection stepObserver_;
  Connection trialObserver_;
};

}  // namespace kiv
