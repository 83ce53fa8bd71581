// The front door of every voice session: the hold keys, the toggle, cancel and clear, and the
// controller's log lines.
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "textcore/VoiceL10n.h"

#include <charconv>

namespace kiv {

namespace {

constexpr const char* kConfirmedActionFinishing =
    "The confirmed action is finishing. KivVoice will not interrupt it or start another voice session.";

}  // namespace

const Logger& VoiceAppModel::insertionLogger() {
  static const Logger logger("TextInsertion");
  return logger;
}

const Logger& VoiceAppModel::performanceLogger() {
  static const Logger logger("Latency");
  return logger;
}

const Logger& VoiceAppModel::voiceSessionLogger() {
  static const Logger logger("VoiceSession");
  return logger;
}

std::string VoiceAppModel::latencyLine(const std::string& stage, std::uint64_t startedAt, std::uint64_t now) {
  const double elapsed = static_cast<double>(now - startedAt) / 1'000'000.0;
  // Written with a dot whatever the process locale, so the lines parse alike everywhere.
  char number[64];
  auto written = std::to_chars(number, number + sizeof number, elapsed, std::chars_format::fixed, 1);
  return "stage=" + stage + " elapsed_ms=" + std::string(number, written.ptr);
}

void VoiceAppModel::logLatency(const std::string& stage, std::uint64_t startedAt) const {
  const std::uint64_t now = uptimeNanoseconds();
  // An earlier reading of the same clock; never negative.
  performanceLogger().info("%s", latencyLine(stage, startedAt, now < startedAt ? startedAt : now).c_str());
}

PushToTalkReducer::SessionPhase VoiceAppModel::pushToTalkPhase() const {
  using C = VoiceSessionState::Case;
  using P = PushToTalkReducer::SessionPhase;
  switch (sessionState_.kindCase()) {
    case C::idle:
      return P::Idle{};
    case C::listening:
      return P::Listening{};
    case C::processing:
      return P::Processing{};
    case C::ready:
      return P::Ready{resultNeedsInsertion_};
    case C::inserted:
    case C::submittedUnconfirmed:
      return P::Inserted{};
    case C::failed:
      return P::Failed{};
  }
  return P::Idle{};
}

bool VoiceAppModel::voiceSessionMayStart() {
  if (!env_.conductor.hasPendingPlan() && !env_.conductor.isPlanning() && !env_.conductor.isExecuting() &&
      !isConductorConfirmationInFlight_) {
    return true;
  }
  if (env_.conductor.isExecuting() || isConductorConfirmationInFlight_) {
    publish(detailMessage_, VoiceL10n::format(kConfirmedActionFinishing));
  }
  return false;
}

void VoiceAppModel::beginPushToTalk(VoiceInteractionMode mode) {
  if (shortcutRecorderIsActive_) return;
  if (!voiceSessionMayStart()) return;
  if (activePushToTalkMode_) return;
  if (mode == VoiceInteractionMode::conductor && !suspendPendingDictationForConductorIfNeeded()) return;
  activePushToTalkMode_ = mode;
  const auto phase = pushToTalkPhase();
  // The press becomes active unless one already is; during a capture or its processing it
  // owns nothing.
  if (pushToTalkReducer_.press(phase) != PushToTalkReducer::Action::startCapture) return;
  publish(interactionMode_, mode);
  overlayController_->state().setShortcutDisplayName(currentModeShortcutDisplayName());
  startDictation();
  if (mode == VoiceInteractionMode::dictation) refreshShortcutDisplayName();
  pushToTalkReducer_.captureStartResolved(sessionState_.is(VoiceSessionState::Case::listening));
}

void VoiceAppModel::endPushToTalk(VoiceInteractionMode mode) {
  if (!activePushToTalkMode_ || *activePushToTalkMode_ != mode) return;
  activePushToTalkMode_.reset();
  const auto phase = pushToTalkPhase();
  if (pushToTalkReducer_.isPressActive()) {
    if (pushToTalkReducer_.release(phase) == PushToTalkReducer::Action::stopCapture) {
      stopDictation();
      return;
    }
  }
  if (!deferredPushToTalkCompletion_) return;
  auto deferred = std::move(*deferredPushToTalkCompletion_);
  deferredPushToTalkCompletion_.reset();
  cancelTasks({&dictationTimeoutTask_});
  processRecognition(std::move(deferred.result), deferred.session);
}

void VoiceAppModel::toggleDictation() {
  if (!voiceSessionMayStart()) return;
  using C = VoiceSessionState::Case;
  switch (sessionState_.kindCase()) {
    case C::listening:
      // A spoken-command capture is ended by its own key, never by the toggle.
      if (interactionMode_ == VoiceInteractionMode::dictation) stopDictation();
      return;
    case C::processing:
      return;
    default:
      publish(interactionMode_, VoiceInteractionMode::dictation);
      startDictation();
  }
}

void VoiceAppModel::resetPushToTalkPress() {
  activePushToTalkMode_.reset();
  pushToTalkReducer_.reset();
  if (hotKeyService_) hotKeyService_->resetActivePress();
  conductorHotKeyService().resetActivePress();
  undoHotKeyService().resetActivePress();
}

void VoiceAppModel::cancelActiveEngine() {
  if (activeRecognitionEngine_ == ActiveRecognitionEngine::whisper) {
    if (env_.whisperRecognition) env_.whisperRecognition->cancel();
  } else if (activeRecognitionEngine_ == ActiveRecognitionEngine::apple) {
    if (speechService_) speechService_->cancel();
  }
  activeRecognitionEngine_.reset();
}

void VoiceAppModel::cancelTasks(std::initializer_list<TaskHandle*> tasks) {
  for (TaskHandle* task : tasks) {
    task->cancel();
    *task = {};
  }
}

void VoiceAppModel::cancelCaptureMonitors() {
  cancelTasks({&routeMonitorTask_, &cloudTargetMonitorTask_, &dictationTimeoutTask_, &listeningOverlayTask_});
}

void VoiceAppModel::cancelDictation() {
  if (env_.conductor.isExecuting() || isConductorConfirmationInFlight_) {
    resetPushToTalkPress();
    publish(detailMessage_, VoiceL10n::format(kConfirmedActionFinishing));
    return;
  }
  if (isInsertionInFlight_) {
    resetPushToTalkPress();
    publish(detailMessage_, VoiceL10n::format("Secure insertion is finishing. KivVoice will not interrupt or retry it."));
    return;
  }
  const bool wasConductor = interactionMode_ == VoiceInteractionMode::conductor;
  closeActionReviewWindow();
  usageSessionID_.reset();
  usageStartedAt_.reset();
  resetPushToTalkPress();
  deferredPushToTalkCompletion_.reset();
  publish(meaningLockReport_, VoiceMeaningLockReport{});
  cancelTasks({&polishTask_, &polishTimeoutTask_, &conductorPlanningTask_, &conductorTimeoutTask_});
  polishGeneration_.reset();
  conductorGeneration_.reset();
  env_.conductor.clear();
  publish(interactionMode_, VoiceInteractionMode::dictation);
  cancelCaptureMonitors();
  cancelActiveEngine();
  forgetTarget();
  liveTranscript_.clear();
  rawTranscript_.clear();
  finalTranscript_.clear();
  publish(resultNeedsInsertion_, false);

  if (wasConductor) {
    const std::string message = VoiceL10n::format("Action cancelled. Nothing was run.");
    if (restoreSuspendedDictationResult(message)) {
      showRestoredResultOverlay();
      return;
    }
    detailMessage_ = message;
  } else {
    detailMessage_ = VoiceL10n::format("Dictation canceled.");
  }
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Idle{}));
  restoreClickLauncherIfSafe();
}

void VoiceAppModel::clearTranscript() {
  if (env_.conductor.isExecuting() || isConductorConfirmationInFlight_) {
    publish(detailMessage_, VoiceL10n::format(kConfirmedActionFinishing));
    return;
  }
  // An insertion in flight does not block the clear: it finishes on its own.
  usageSessionID_.reset();
  usageStartedAt_.reset();
  resetPushToTalkPress();
  deferredPushToTalkCompletion_.reset();
  meaningLockReport_ = VoiceMeaningLockReport{};
  cancelActiveEngine();
  cancelTasks({&polishTask_, &polishTimeoutTask_, &conductorPlanningTask_, &conductorTimeoutTask_});
  polishGeneration_.reset();
  conductorGeneration_.reset();
  env_.conductor.clear();
  suspendedDictationResult_.reset();
  discardConductorResultAfterPrivacyEvent_ = false;
  interactionMode_ = VoiceInteractionMode::dictation;
  cancelCaptureMonitors();
  insertionService_->discardUndo();
  forgetTarget();
  liveTranscript_.clear();
  rawTranscript_.clear();
  finalTranscript_.clear();
  detailMessage_.clear();
  canUndo_ = false;
  resultNeedsInsertion_ = false;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Idle{}));
  restoreClickLauncherIfSafe();
}

void VoiceAppModel::restoreClickLauncherIfSafe() {
  ++clickLauncherRestores_;
  const bool safe = startupCompleted_ && !resultNeedsInsertion_ && !env_.conductor.hasPendingPlan() &&
                    !env_.conductor.isPlanning() && !env_.conductor.isExecuting() && !isConductorConfirmationInFlight_;
  if (!safe) {
    overlayController_->hide();
    return;
  }
  overlayController_->state().setShortcutDisplayName(pushToTalkShortcutDisplayName_);
  overlayController_->showLauncher();
}

}  // namespace kiv
