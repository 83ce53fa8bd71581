#include "KivVeskVoice/Onboarding/VoiceOnboardingCheckSteps.h"

#include "KivVeskVoice/Onboarding/VoiceOnboardingIntroSteps.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceOnboardingPermissionsStep VoiceOnboardingPermissionsStep::make(const VoiceOnboardingInputs& inputs) {
  const auto readiness = inputs.readiness();
  VoiceOnboardingPermissionsStep s;
  s.introduction = VoiceL10n::lookup(
      "Enable only what your setup needs. Microphone captures your voice; Accessibility inserts text; Input "
      "Monitoring enables hold keys. Apple Speech permission is only needed when using Apple recognition.");
  if (inputs.isAdHocTestBuild) {
    s.testBuildNotice = VoiceLabelModel{
        VoiceL10n::lookup("Local test build: macOS requires permissions again after each rebuild. Production-signed "
                          "updates keep the same app identity."),
        "hammer.fill", VoiceColor::orange};
  }
  s.rows = VoiceOnboardingPermissionRow::rows(readiness);
  // The tick and the green only when nothing stands in the way, the speech path included.
  const bool ready = VoiceOnboardingReadiness::isReady(readiness);
  s.readiness = {VoiceOnboardingReadiness::firstVoiceReadinessTitle(readiness),
                 ready ? "checkmark.circle.fill" : "arrow.up.circle.fill",
                 ready ? VoiceColor::green : VoiceColor::orange};
  s.refreshTitle = VoiceL10n::lookup("Refresh Permissions");
  s.guidance = SystemSettingsGuidance::current(inputs.unopenedSettingsURL, inputs.permissions);
  s.trustCallout = VoiceL10n::lookup(
      "Calendar access is requested only after you review and confirm a calendar action. Existing events are not "
      "read.");
  return s;
}

std::string VoiceOnboardingSpeechPreflightCard::appleSpeechPrivacyText() {
  return VoiceL10n::lookup(
      "Apple may receive and process audio when enabled. Recording requires Accessibility and a verified, "
      "non-sensitive text field. KivVoice never turns this on automatically; you can require on-device speech again "
      "in Settings.");
}

VoiceOnboardingSpeechPreflightCard VoiceOnboardingSpeechPreflightCard::make(State state, bool isBusy) {
  VoiceOnboardingSpeechPreflightCard c;
  c.refreshTitle = VoiceL10n::lookup("Refresh speech availability");
  c.accessibilityLabel = VoiceL10n::lookup("Speech setup for your first input");
  switch (state) {
    case State::onDeviceReady:
      c.headline = {VoiceL10n::lookup("On-device speech is ready for this language."), "checkmark.shield.fill",
                    VoiceColor::green};
      c.content = {VoiceL10n::lookup("Audio for this test stays on this Mac.")};
      break;
    case State::appleSpeechReady:
      c.headline = {VoiceL10n::lookup("Apple Speech is enabled by your choice."), "network", VoiceColor::orange};
      c.content = {appleSpeechPrivacyText()};
      c.button = Button{VoiceL10n::lookup("Require on-device speech recognition"), true, false, !isBusy};
      break;
    case State::onDeviceUnavailable:
      c.headline = {VoiceL10n::lookup("On-device recognition is unavailable for this language."),
                    "exclamationmark.triangle.fill", VoiceColor::orange};
      c.content = {VoiceL10n::lookup("Choose another language, or explicitly allow Apple Speech for dictation."),
                   appleSpeechPrivacyText()};
      c.button = Button{VoiceL10n::lookup("Allow Apple Speech for dictation"), false, true, !isBusy};
      break;
    case State::speechModelMissing:
      c.headline = {VoiceL10n::lookup("No speech model installed"), "exclamationmark.triangle.fill", VoiceColor::orange};
      c.content = {VoiceL10n::lookup(
          "Download a speech model in Local AI. KivVoice will not record until one is installed.")};
      break;
    case State::recognizerUnavailable:
      c.headline = {VoiceL10n::lookup("Speech recognition is currently unavailable."), "exclamationmark.triangle.fill",
                    VoiceColor::orange};
      c.content = {VoiceL10n::lookup(
          "Choose another language or refresh. KivVoice will not record until speech recognition is available.")};
      break;
  }
  return c;
}

VoiceLabelModel VoiceOnboardingTrialStep::firstVoiceTrialStatus(const VoiceSessionState& state,
                                                               bool resultNeedsInsertion,
                                                               bool didCompleteFirstVoiceInput) {
  const VoiceLabelModel waiting{VoiceL10n::lookup("Waiting for your voice"), "waveform", VoiceColor::secondary};
  if (didCompleteFirstVoiceInput) {
    return {VoiceL10n::lookup("First voice input complete"), "checkmark.circle.fill", VoiceColor::green};
  }
  using C = VoiceSessionState::Case;
  switch (state.kindCase()) {
    case C::idle:
    case C::inserted:
      return waiting;
    case C::listening:
      return {VoiceL10n::lookup("Listening\u2026"), "waveform", VoiceColor::accent};
    case C::processing:
      return {VoiceL10n::lookup("Processing\u2026"), "ellipsis.circle.fill", VoiceColor::accent};
    case C::ready:
      if (resultNeedsInsertion) {
        return {VoiceL10n::lookup("Copy or insert manually"), "doc.on.clipboard", VoiceColor::orange};
      }
      return waiting;
    case C::submittedUnconfirmed:
      return {VoiceL10n::lookup("Insertion submitted \u2014 verify the field"), "questionmark.diamond.fill",
              VoiceColor::orange};
    case C::failed:
      return {VoiceL10n::lookup("Voice input needs attention"), "exclamationmark.triangle.fill", VoiceColor::orange};
  }
  return waiting;
}

std::optional<VoiceOnboardingTrialStep::ResultCard> VoiceOnboardingTrialStep::resultCardFor(
    const std::string& detailMessage, bool didCompleteFirstVoiceInput, const VoiceSessionState& state,
    bool resultNeedsInsertion) {
  if (detailMessage.empty() || didCompleteFirstVoiceInput || state.is(VoiceSessionState::Case::idle)) {
    return std::nullopt;
  }
  ResultCard card{detailMessage, std::nullopt};
  if (resultNeedsInsertion) card.copyTitle = VoiceL10n::lookup("Copy Result");
  return card;
}

VoiceOnboardingTrialStep VoiceOnboardingTrialStep::make(const VoiceOnboardingInputs& inputs,
                                                        const std::string& testText, bool didCompleteFirstVoiceInput) {
  const auto readiness = inputs.readiness();
  VoiceOnboardingTrialStep s;
  if (!VoiceOnboardingReadiness::isReady(readiness)) {
    s.readinessCard = ReadinessCard{{VoiceOnboardingReadiness::firstVoiceReadinessTitle(readiness),
                                     "exclamationmark.triangle.fill", VoiceColor::orange},
                                    VoiceOnboardingReadiness::firstVoiceSetupActionTitle(readiness), !inputs.isBusy};
  }
  s.preflightState = inputs.needsSpeechModel
                         ? VoiceOnboardingModel::SpeechPreflightState::speechModelMissing
                         : VoiceOnboardingModel::speechPreflightState(
                               inputs.speechAvailability.isAvailable, inputs.effectiveSpeechIsLocal,
                               inputs.speechAvailability.supportsOnDeviceRecognition);
  s.engineTitle = inputs.speechRecognitionEngineTitle;
  s.changeModelTitle = VoiceL10n::lookup("Change speech model");
  s.isChangeModelEnabled = !inputs.isBusy;
  s.instruction = VoiceL10n::format("Click this field, hold %@, say a short sentence, then release.",
                                    inputs.pushToTalkShortcutDisplayName);
  s.instruction += waylandBindingFirst(inputs);
  s.example = {VoiceL10n::lookup("Try saying: \u201CKivVoice is ready for my first voice input.\u201D"),
               "quote.bubble.fill", VoiceColor::accent};
  s.editorAccessibilityLabel = VoiceL10n::lookup("Try your first voice input");
  if (testText.empty()) s.placeholder = VoiceL10n::lookup("Your first voice input appears here\u2026");
  s.editorBorderIsGreen = !testText.empty();
  s.status = firstVoiceTrialStatus(inputs.sessionState, inputs.resultNeedsInsertion, didCompleteFirstVoiceInput);
  s.statusIsSelected = didCompleteFirstVoiceInput;
  s.resultCard =
      resultCardFor(inputs.detailMessage, didCompleteFirstVoiceInput, inputs.sessionState, inputs.resultNeedsInsertion);
  s.trustCallout =
      VoiceL10n::lookup("This test text stays in this window and is never saved to transcript history.");
  s.compatibilityHelpTitle = inputs.inputMethodServesTerminals
                                 ? VoiceL10n::lookup("Dictating into a terminal or a browser?")
                                 : VoiceL10n::lookup("Using Chrome, Codex, or Electron?");
  return s;
}

std::string VoiceOnboardingReadyStep::readySummary(bool effectiveSpeechIsLocal) {
  return VoiceL10n::lookup(effectiveSpeechIsLocal
                               ? "KivVoice is ready. Hold Dictation to write; hold Conductor to run exact safe actions "
                                 "or review sensitive ones."
                               : "KivVoice is ready for supported text fields. Apple Speech is enabled, so Conductor "
                                 "remains off until you require on-device speech again in Settings.");
}

VoiceOnboardingReadyStep VoiceOnboardingReadyStep::make(const VoiceOnboardingInputs& inputs) {
  VoiceOnboardingReadyStep s;
  s.heroTitle = VoiceL10n::lookup("Your first voice input landed successfully.");
  s.summary = readySummary(inputs.effectiveSpeechIsLocal);
  s.dictationCard = dictationModeCard(inputs);
  s.conductorCard = conductorModeCard(inputs);
  s.menuBarTitle = VoiceL10n::lookup("KivVoice stays close in the menu bar");
  s.menuBarDetail = VoiceL10n::lookup(
      "Check status, copy a result, open settings, or run this setup again from the menu bar.");
  s.menuBarSymbol = "menubar.rectangle";
  return s;
}

}  // namespace kiv
