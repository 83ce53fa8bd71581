#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"

namespace kiv {

std::optional<VoiceOnboardingModel::Step> VoiceOnboardingModel::stepFromRaw(int raw) {
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<Step>(raw);
}

VoiceOnboardingModel::SpeechPreflightState VoiceOnboardingModel::speechPreflightState(bool languageAvailable,
                                                                                      bool recognitionIsLocal,
                                                                                      bool languageSupportedOnDevice) {
  if (!languageAvailable) return SpeechPreflightState::recognizerUnavailable;
  if (!recognitionIsLocal) return SpeechPreflightState::appleSpeechReady;
  return languageSupportedOnDevice ? SpeechPreflightState::onDeviceReady : SpeechPreflightState::onDeviceUnavailable;
}

void VoiceOnboardingModel::setStep(Step step) {
  if (step == step_) return;
  step_ = step;
  stepChanged.emit(step_);
}

void VoiceOnboardingModel::setDidCompleteFirstVoiceInput(bool value) {
  if (value == didCompleteFirstVoiceInput_) return;
  didCompleteFirstVoiceInput_ = value;
  didCompleteFirstVoiceInputChanged.emit(value);
}

void VoiceOnboardingModel::advance() {
  if (step_ == Step::ready) return;
  if (step_ == Step::tryInput && !didCompleteFirstVoiceInput_) return;
  setStep(static_cast<Step>(rawValue(step_) + 1));
}

void VoiceOnboardingModel::goBack() {
  if (step_ == Step::value) return;
  setStep(static_cast<Step>(rawValue(step_) - 1));
}

void VoiceOnboardingModel::resetFirstVoiceTrial() {
  voiceAttemptStarted_ = false;
  verifiedInsertionObserved_ = false;
  textBeforeVoiceAttempt_.clear();
  latestTestText_.clear();
  latestFinalTranscript_.clear();
  setDidCompleteFirstVoiceInput(false);
}

void VoiceOnboardingModel::restart() {
  resetFirstVoiceTrial();
  setStep(Step::value);
}

void VoiceOnboardingModel::observeFirstVoiceTrial(const VoiceSessionState& sessionState, std::string testText,
                                                  std::string finalTranscript) {
  latestTestText_ = std::move(testText);
  latestFinalTranscript_ = std::move(finalTranscript);
  using Case = VoiceSessionState::Case;
  switch (sessionState.kindCase()) {
    case Case::listening:
      voiceAttemptStarted_ = true;
      verifiedInsertionObserved_ = false;
      textBeforeVoiceAttempt_ = latestTestText_;
      return;
    case Case::failed:
      voiceAttemptStarted_ = false;
      verifiedInsertionObserved_ = false;
      return;
    case Case::inserted:
      if (voiceAttemptStarted_) verifiedInsertionObserved_ = true;
      break;
    case Case::idle:
    case Case::processing:
    case Case::ready:
    case Case::submittedUnconfirmed:
      break;
  }
  evaluateFirstVoiceTrial();
}

void VoiceOnboardingModel::evaluateFirstVoiceTrial() {
  if (!voiceAttemptStarted_) return;
  if (!verifiedInsertionObserved_) return;
  // A transcript of spaces is not empty: nothing is trimmed.
  if (latestFinalTranscript_.empty()) return;
  if (matcher_.equivalent(latestTestText_, textBeforeVoiceAttempt_)) return;
  if (!matcher_.contains(latestTestText_, latestFinalTranscript_)) return;
  voiceAttemptStarted_ = false;
  setDidCompleteFirstVoiceInput(true);
}

}  // namespace kiv
