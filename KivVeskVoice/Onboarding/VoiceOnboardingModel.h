#pragma once
// The Getting Started walk-through: the step shown, whether the window was already opened by
// itself in this process, and the first-voice trial, which decides whether a dictation really
// put its text into the trial's test field. One instance lives for the whole process; the main
// window, the menu-bar panel and the Getting Started window share it. Nothing here is stored,
// and the test field's text never leaves memory. Main actor only.
#include "KivVeskVoice/Onboarding/VoiceOnboardingTextMatcher.h"
#include "KivVeskVoice/SessionState/VoiceSessionState.h"
#include "common/Signal.h"

#include <array>
#include <optional>
#include <string>

namespace kiv {

class VoiceOnboardingModel {
 public:
  enum class Step { value = 0, shortcut = 1, models = 2, permissions = 3, tryInput = 4, ready = 5 };
  static constexpr std::array<Step, 6> allSteps = {Step::value,       Step::shortcut, Step::models,
                                                   Step::permissions, Step::tryInput, Step::ready};
  static constexpr int rawValue(Step step) { return static_cast<int>(step); }
  // A step only for 0 to 5.
  static std::optional<Step> stepFromRaw(int raw);

  // What the trial step tells about recognising the selected language; never stored.
  // speechModelMissing: nothing can recognize speech until a speech model is installed.
  enum class SpeechPreflightState {
    onDeviceReady,
    appleSpeechReady,
    onDeviceUnavailable,
    recognizerUnavailable,
    speechModelMissing
  };
  static SpeechPreflightState speechPreflightState(bool languageAvailable, bool recognitionIsLocal,
                                                   bool languageSupportedOnDevice);

  VoiceOnboardingModel() = default;
  VoiceOnboardingModel(const VoiceOnboardingModel&) = delete;
  VoiceOnboardingModel& operator=(const VoiceOnboardingModel&) = delete;

  // Published: each emits its signal after a change of value, never for an equal one.
  Step step() const { return step_; }
  void setStep(Step step);
  bool didCompleteFirstVoiceInput() const { return didCompleteFirstVoiceInput_; }
  Signal<Step> stepChanged;
  Signal<bool> didCompleteFirstVoiceInputChanged;

  // Plain: the automatic presenter's once-per-process claim.
  bool hasClaimedAutomaticPresentation() const { return hasClaimedAutomaticPresentation_; }
  void setHasClaimedAutomaticPresentation(bool claimed) { hasClaimedAutomaticPresentation_ = claimed; }

  // The trial's evidence, for tests and the window.
  bool voiceAttemptStarted() const { return voiceAttemptStarted_; }
  bool verifiedInsertionObserved() const { return verifiedInsertionObserved_; }
  const std::string& textBeforeVoiceAttempt() const { return textBeforeVoiceAttempt_; }
  const std::string& latestTestText() const { return latestTestText_; }
  const std::string& latestFinalTranscript() const { return latestFinalTranscript_; }

  // The next step; stays at the trial until it succeeded, and at the last step.
  void advance();
  // The previous step; stays at the first.
  void goBack();
  // Clears the trial and its result; the step and the presenter's claim stay.
  void resetFirstVoiceTrial();
  // Clears the trial, then goes to the first step.
  void restart();
  // A session state or test-field text as the trial step last saw them, with the controller's
  // final transcript.
  void observeFirstVoiceTrial(const VoiceSessionState& sessionState, std::string testText,
                              std::string finalTranscript);

 private:
  void evaluateFirstVoiceTrial();
  void setDidCompleteFirstVoiceInput(bool value);

  Step step_ = Step::value;
  bool didCompleteFirstVoiceInput_ = false;
  bool hasClaimedAutomaticPresentation_ = false;
  bool voiceAttemptStarted_ = false;
  bool verifiedInsertionObserved_ = false;
  std::string textBeforeVoiceAttempt_;
  std::string latestTestText_;
  std::string latestFinalTranscript_;
  VoiceOnboardingTextMatcher matcher_;
};

}  // namespace kiv
