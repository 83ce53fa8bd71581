#pragma once
// Test-only access to the session controller's private state and operations, for tests that
// drive the flows and inspect what the views never see.
#include "KivVeskVoice/Session/VoiceAppModel.h"

namespace kiv {

class VoiceAppModelTestPeer {
 public:
  using SessionSnapshot = VoiceAppModel::SessionSnapshot;
  using SpeechEngineSnapshot = VoiceAppModel::SpeechEngineSnapshot;
  using ActiveRecognitionEngine = VoiceAppModel::ActiveRecognitionEngine;
  using DeferredPushToTalkCompletion = VoiceAppModel::DeferredPushToTalkCompletion;
  using SuspendedDictationResult = VoiceAppModel::SuspendedDictationResult;
  using HandOff = VoiceAppModel::HandOff;
  using FinalizeHandOff = VoiceAppModel::FinalizeHandOff;
  using PolishHandOff = VoiceAppModel::PolishHandOff;
  using TranslationHandOff = VoiceAppModel::TranslationHandOff;
  using RecognitionResult = VoiceAppModel::RecognitionResult;

  explicit VoiceAppModelTestPeer(VoiceAppModel& model) : m_(model) {}

  void scheduleOverlayHide(Executor::Duration delay) { m_.scheduleOverlayHide(delay); }
  Executor::TimePoint usageClockNow() const { return m_.usageClockNow(); }
  std::uint64_t uptimeNanoseconds() const { return m_.uptimeNanoseconds(); }
  int clickLauncherRestores() const { return m_.clickLauncherRestores_; }
  const std::vector<HandOff>& handOffs() const { return m_.handOffs_; }
  void clearHandOffs() { m_.handOffs_.clear(); }

  // The hold keys, until their registration wires them.
  void beginPushToTalk(VoiceInteractionMode mode) { m_.beginPushToTalk(mode); }
  void endPushToTalk(VoiceInteractionMode mode) { m_.endPushToTalk(mode); }
  void processRecognition(RecognitionResult result, const SessionSnapshot& session) {
    m_.processRecognition(std::move(result), session);
  }
  void finalize(std::string text, VoiceFidelityMode fidelityMode) { m_.finalize(std::move(text), fidelityMode); }
  void beginPolish(PolishHandOff request) { m_.beginPolish(std::move(request)); }
  void beginTranslation(std::string text, std::string source, std::string target, VoiceFidelityMode fallback) {
    m_.beginTranslation(std::move(text), std::move(source), std::move(target), fallback);
  }
  void recordGemmaRuntimeFailure(const std::string& message) { m_.recordGemmaRuntimeFailure(message); }
  void updatePolishAvailability() { m_.updatePolishAvailability(); }
  void startGemmaPrewarmIfNeeded(const SessionSnapshot& session) { m_.startGemmaPrewarmIfNeeded(session); }
  void synchronizeWhisperRuntime() { m_.synchronizeWhisperRuntime(); }
  void beginInsertion(std::string text, VoiceTextInsertion::TargetHandle target, std::string operation) {
    m_.beginInsertion(std::move(text), std::move(target), std::move(operation));
  }
  static std::string insertionFailureOverlayMessage(const TextInsertionServiceError& error) {
    return VoiceAppModel::insertionFailureOverlayMessage(error);
  }
  std::vector<std::string> personalDictionaryTerms() const { return m_.personalDictionaryTerms(); }
  std::vector<std::string> recognitionTerms(VoiceInteractionMode mode) const { return m_.recognitionTerms(mode); }
  static VoiceLanguage cleanupLanguage(const std::string& locale) { return VoiceAppModel::cleanupLanguage(locale); }
  static bool sameLanguage(const std::string& a, const std::string& b) { return VoiceAppModel::sameLanguage(a, b); }
  static std::string latencyLine(const std::string& stage, std::uint64_t startedAt, std::uint64_t now) {
    return VoiceAppModel::latencyLine(stage, startedAt, now);
  }
  static std::string insertionFailureCode(const TextInsertionServiceError& error) {
    return VoiceAppModel::insertionFailureCode(error);
  }
  // Spoken commands.
  void beginConductorPlanning(std::string transcript, std::string localeIdentifier) {
    m_.beginConductorPlanning(std::move(transcript), std::move(localeIdentifier));
  }
  bool suspendPendingDictationForConductorIfNeeded() { return m_.suspendPendingDictationForConductorIfNeeded(); }
  bool restoreSuspendedDictationResult(const std::optional<std::string>& message) {
    return m_.restoreSuspendedDictationResult(message);
  }
  void finishConductorExecution(const ConductorActionReceipt& receipt) { m_.finishConductorExecution(receipt); }
  static VoiceOverlayActivity conductorReceiptActivity(const ConductorActionReceipt& receipt,
                                                       const std::optional<ConductorQueryResult>& queryResult) {
    return VoiceAppModel::conductorReceiptActivity(receipt, queryResult);
  }
  static std::string conductorErrorDescription(const ConductorPlanningError& error) {
    return VoiceAppModel::conductorErrorDescription(error);
  }

#define KIV_SESSION_PEER_FIELD(name) \
  auto& name() { return m_.name##_; }
  KIV_SESSION_PEER_FIELD(sessionState)
  KIV_SESSION_PEER_FIELD(resultNeedsInsertion)
  KIV_SESSION_PEER_FIELD(interactionMode)
  KIV_SESSION_PEER_FIELD(isConductorConfirmationInFlight)
  KIV_SESSION_PEER_FIELD(gemmaRuntimeState)
  KIV_SESSION_PEER_FIELD(speechPermission)
  KIV_SESSION_PEER_FIELD(currentRoute)
  KIV_SESSION_PEER_FIELD(microphonePermission)
  KIV_SESSION_PEER_FIELD(accessibilityPermission)
  KIV_SESSION_PEER_FIELD(routeInspectionMessage)
  KIV_SESSION_PEER_FIELD(detailMessage)
  KIV_SESSION_PEER_FIELD(finalTranscript)
  KIV_SESSION_PEER_FIELD(isActionReviewPresented)
  KIV_SESSION_PEER_FIELD(pushToTalkShortcut)
  KIV_SESSION_PEER_FIELD(settings)
  KIV_SESSION_PEER_FIELD(gemmaRuntimeGeneration)
  KIV_SESSION_PEER_FIELD(polishGeneration)
  KIV_SESSION_PEER_FIELD(isPolishAvailable)
  KIV_SESSION_PEER_FIELD(meaningLockReport)
  KIV_SESSION_PEER_FIELD(conductorGeneration)
  KIV_SESSION_PEER_FIELD(pendingTarget)
  KIV_SESSION_PEER_FIELD(startupCompleted)
  KIV_SESSION_PEER_FIELD(shortcutRegistrationCompleted)
  KIV_SESSION_PEER_FIELD(permissionRefreshTask)
  KIV_SESSION_PEER_FIELD(overlayDismissalTimer)
  KIV_SESSION_PEER_FIELD(gemmaPrewarmTask)
  KIV_SESSION_PEER_FIELD(conductorPlanningTimeoutPolicy)
  KIV_SESSION_PEER_FIELD(polishTask)
  KIV_SESSION_PEER_FIELD(polishTimeoutTask)
  KIV_SESSION_PEER_FIELD(conductorPlanningTask)
  KIV_SESSION_PEER_FIELD(conductorTimeoutTask)
  KIV_SESSION_PEER_FIELD(routeMonitorTask)
  KIV_SESSION_PEER_FIELD(cloudTargetMonitorTask)
  KIV_SESSION_PEER_FIELD(dictationTimeoutTask)
  KIV_SESSION_PEER_FIELD(workspaceObserverTokens)
  KIV_SESSION_PEER_FIELD(screenParametersObserver)
  KIV_SESSION_PEER_FIELD(keyboardInputSourceObserver)
  KIV_SESSION_PEER_FIELD(pushToTalkReducer)
  KIV_SESSION_PEER_FIELD(activePushToTalkMode)
  KIV_SESSION_PEER_FIELD(deferredPushToTalkCompletion)
  KIV_SESSION_PEER_FIELD(activeRecognitionEngine)
  KIV_SESSION_PEER_FIELD(dictationReleasedAt)
  KIV_SESSION_PEER_FIELD(usageSessionID)
  KIV_SESSION_PEER_FIELD(usageStartedAt)
  KIV_SESSION_PEER_FIELD(isInsertionInFlight)
  KIV_SESSION_PEER_FIELD(suspendedDictationResult)
  KIV_SESSION_PEER_FIELD(discardConductorResultAfterPrivacyEvent)
  KIV_SESSION_PEER_FIELD(actionReviewFocusRestoreTask)
  KIV_SESSION_PEER_FIELD(pendingMessagePresentation)
  KIV_SESSION_PEER_FIELD(rawTranscript)
  KIV_SESSION_PEER_FIELD(canUndo)
  KIV_SESSION_PEER_FIELD(isUndoHotKeyRegistered)
  KIV_SESSION_PEER_FIELD(detectedInputLanguageIdentifier)
  // Start-up, shut-down, permissions and the keys.
  KIV_SESSION_PEER_FIELD(inputMonitoringPermission)
  KIV_SESSION_PEER_FIELD(shortcutRecorderIsActive)
  KIV_SESSION_PEER_FIELD(hotKeyService)
  KIV_SESSION_PEER_FIELD(conductorHotKeyService)
  KIV_SESSION_PEER_FIELD(undoHotKeyService)
  KIV_SESSION_PEER_FIELD(pushToTalkHotKeyIdentifier)
  KIV_SESSION_PEER_FIELD(permissionPolls)
  KIV_SESSION_PEER_FIELD(liveTranscript)
#undef KIV_SESSION_PEER_FIELD

 private:
  VoiceAppModel& m_;
};

}  // namespace kiv
