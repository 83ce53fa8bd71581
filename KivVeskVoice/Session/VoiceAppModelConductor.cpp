// Spoken commands: a Conductor session captures and recognizes like a dictation, then hands its
// transcript to the coordinator under a planning time-out. The plan runs at once or waits for
// review; the receipt shows in the overlay. A dictation result still waiting for insertion is
// parked while the command runs and comes back when it ends.
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/ConductorPresentation/ConductorActionLensPresentation.h"
#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

constexpr std::size_t kMaximumCommandScalars = 512;
constexpr std::int64_t kConductorOverlayTextScalars = 240;
constexpr double kCardHideSeconds = 1.4;

std::string bounded(std::string_view text) {
  return VoiceOverlayDisplayText::bounded(text, kConductorOverlayTextScalars);
}

}  // namespace

void VoiceAppModel::toggleConductor() {
  if (!voiceSessionMayStart()) return;
  using C = VoiceSessionState::Case;
  switch (sessionState_.kindCase()) {
    case C::listening:
      // A listening dictation is ended by its own key, never by this one.
      if (interactionMode_ == VoiceInteractionMode::conductor) stopDictation();
      return;
    case C::processing:
      return;
    default:
      if (!suspendPendingDictationForConductorIfNeeded()) return;
      publish(interactionMode_, VoiceInteractionMode::conductor);
      startDictation();
  }
}

bool VoiceAppModel::suspendPendingDictationForConductorIfNeeded() {
  if (!resultNeedsInsertion_) return true;
  // Only one result is ever parked: a second one would be lost when the first comes back.
  if (interactionMode_ != VoiceInteractionMode::dictation || suspendedDictationResult_ || finalTranscript_.empty()) {
    return false;
  }
  suspendedDictationResult_ = SuspendedDictationResult{rawTranscript_, finalTranscript_, detailMessage_,
                                                       meaningLockReport_};
  forgetTarget();
  discardVisibleResult();
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Idle{}));
  return true;
}

bool VoiceAppModel::restoreSuspendedDictationResult(const std::optional<std::string>& detailMessage) {
  if (!suspendedDictationResult_) return false;
  SuspendedDictationResult parked = std::move(*suspendedDictationResult_);
  suspendedDictationResult_.reset();
  interactionMode_ = VoiceInteractionMode::dictation;
  // The field the dictation was meant for is gone: Insert Result takes the one focused then.
  forgetTarget();
  insertionService_->discardUndo();
  canUndo_ = false;
  rawTranscript_ = std::move(parked.rawTranscript);
  finalTranscript_ = std::move(parked.finalTranscript);
  liveTranscript_.clear();
  meaningLockReport_ = parked.meaningLockReport;
  resultNeedsInsertion_ = true;
  resultUndone_ = false;
  resultKeptForCopy_ = false;
  detailMessage_ = detailMessage ? *detailMessage : std::move(parked.detailMessage);
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Ready{}));
  return true;
}

std::string VoiceAppModel::conductorErrorDescription(const ConductorPlanningError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, VoiceConductorPlannerError>) {
          return localizedDescription(e);
        } else if constexpr (std::is_same_v<E, ConductorSelectedTextContextError>) {
          return e.errorDescription();
        } else {
          return conductorErrorDescription(e);
        }
      },
      error.value);
}

std::string VoiceAppModel::conductorErrorDescription(ConductorActionPlanError) {
  // The plan family's errors carry no text of their own; each means the lock refused the plan.
  return VoiceL10n::format("Intent Lock blocked the action. Nothing was run.");
}

void VoiceAppModel::beginConductorPlanning(std::string transcript, std::string localeIdentifier) {
  // The bound counts scalars of the trimmed command; a longer command is refused, never cut.
  const std::string_view trimmed = safety_text::trimWhitespaceAndNewlines(transcript);
  const bool tooLong = scalarCount(trimmed) > kMaximumCommandScalars;
  const std::string kept(prefixScalars(trimmed, kMaximumCommandScalars));
  if (kept.empty()) {
    fail(VoiceL10n::format("No speech was recognized."));
    return;
  }
  if (tooLong) {
    finishConductorPlanningFailure(VoiceL10n::format("The spoken action was too long. Nothing was run."));
    return;
  }

  forgetTarget();
  insertionService_->discardUndo();
  canUndo_ = false;
  resultNeedsInsertion_ = false;
  publish(finalTranscript_, kept);

  const bool needsModel = env_.conductor.requiresModelPlanning(kept, localeIdentifier, ConductorCoordinator::systemNow());
  const auto decision =
      conductorPlanningTimeoutPolicy_.decide(needsModel, env_.gemmaModelManager.modelURL().has_value());

  publish(sessionState_, VoiceSessionState(VoiceSessionState::Processing{}));
  showProcessingOverlay();

  cancelTasks({&conductorPlanningTask_, &conductorTimeoutTask_});
  const Uuid generation = Uuid::random();
  conductorGeneration_ = generation;

  std::weak_ptr<VoiceAppModel*> weak = alive_;
  conductorTimeoutTask_ = executor_.postAfter(decision.duration, [weak, generation, decision] {
    auto self = weak.lock();
    if (!self || (*self)->conductorGeneration_ != generation) return;
    VoiceAppModel& m = **self;
    m.conductorGeneration_.reset();
    cancelTasks({&m.conductorPlanningTask_, &m.conductorTimeoutTask_});
    m.finishConductorPlanningFailure(
        decision.usesInitialLocalAIPreparationGrace
            ? VoiceL10n::format("Local AI was still preparing, so the first action timed out. Nothing was run.")
            : VoiceL10n::format("Action planning exceeded 6 seconds. Nothing was run."));
  });

  const TaskHandle task = TaskHandle::make();
  conductorPlanningTask_ = task;
  // Whether a resumption still belongs to this planning: not cancelled, the controller alive,
  // the generation unchanged.
  auto current = [weak, task, generation]() -> VoiceAppModel* {
    if (task.isCancelled()) return nullptr;
    auto self = weak.lock();
    if (!self || (*self)->conductorGeneration_ != generation) return nullptr;
    return *self;
  };
  auto failed = [](VoiceAppModel& m, const std::string& message) {
    m.conductorGeneration_.reset();
    cancelTasks({&m.conductorTimeoutTask_});
    m.conductorPlanningTask_ = {};
    m.finishConductorPlanningFailure(message);
  };
  auto resolved = [current, failed](ConductorCoordinating::ResolutionResult result) {
    VoiceAppModel* m = current();
    if (!m) return;
    if (!result) {
      failed(*m, conductorErrorDescription(result.error()));
      return;
    }
    m->conductorGeneration_.reset();
    m->conductorPlanningTask_ = {};
    if (!*result) {
      m->finishConductorResolutionUnavailable();
      return;
    }
    if (const auto* executed = std::get_if<ConductorPreparedActionResolution::Executed>(&(*result)->value)) {
      m->finishConductorExecution(executed->receipt);
      return;
    }
    const auto& plan = std::get<ConductorPreparedActionResolution::ReviewRequired>((*result)->value).plan;
    m->detailMessage_ = m->env_.conductor.detailMessage();
    m->publish(m->sessionState_, VoiceSessionState(VoiceSessionState::Ready{}));
    m->overlayController_->show(
        VoiceSessionState::Ready{}, bounded(VoiceL10n::format("Action ready for review")),
        VoiceOverlayPresentation::actionReview,
        VoiceOverlayActivity{bounded(ConductorActionLensPresentation::title(plan.action())),
                             bounded(VoiceL10n::format("Review Action")), "checklist"},
        std::nullopt, VoiceOverlayCaptureControl::releaseShortcut);
    // Does nothing while the plan is pending, so the card stays until the user acts.
    m->scheduleOverlayHide(durationFromSeconds(kCardHideSeconds));
  };
  env_.conductor.preparePlan(
      kept, localeIdentifier,
      [current, failed, resolved](ConductorAsyncResult<ConductorActionPlan, ConductorPlanningError> result) {
        VoiceAppModel* m = current();
        if (!m || result.isCancelled()) return;
        if (result.hasError()) {
          failed(*m, conductorErrorDescription(result.error()));
          return;
        }
        // From here on no planning time-out applies, also while a direct action runs.
        cancelTasks({&m->conductorTimeoutTask_});
        m->env_.conductor.resolvePreparedPlan(result.value().id(), resolved);
      });
}

void VoiceAppModel::closeActionReviewWindow() {
  if (!isActionReviewPresented_) return;
  if (dismissActionReviewWindow) dismissActionReviewWindow();
  completeActionReviewDismissal();
}

void VoiceAppModel::rearmVoiceInputAfterConductorTerminalState() {
  resetPushToTalkPress();
  deferredPushToTalkCompletion_.reset();
  cancelTasks({&conductorPlanningTask_, &conductorTimeoutTask_});
  conductorGeneration_.reset();
}

void VoiceAppModel::finishConductorPlanningFailure(const std::string& message) {
  finishConductorWithoutReceipt(message, true);
}

void VoiceAppModel::finishConductorResolutionUnavailable() {
  finishConductorWithoutReceipt(
      VoiceL10n::format("The action result could not be verified. Check the target app before trying again."), false);
}

void VoiceAppModel::finishConductorWithoutReceipt(const std::string& message, bool planningFailed) {
  closeActionReviewWindow();
  rearmVoiceInputAfterConductorTerminalState();
  if (planningFailed) {
    env_.conductor.failPlanning(message);
  } else {
    env_.conductor.clear();
  }
  interactionMode_ = VoiceInteractionMode::dictation;
  rawTranscript_.clear();
  liveTranscript_.clear();
  finalTranscript_.clear();
  resultNeedsInsertion_ = false;
  if (!restoreSuspendedDictationResult(message)) {
    detailMessage_ = message;
    sessionState_ = VoiceSessionState::failed(message);
  }
  changed.emit();
  overlayController_->show(VoiceSessionState::failed(message), "", VoiceOverlayPresentation::standard, std::nullopt,
                           std::nullopt, VoiceOverlayCaptureControl::releaseShortcut);
  scheduleOverlayHide(durationFromSeconds(kCardHideSeconds));
}

void VoiceAppModel::finishConductorExecution(const ConductorActionReceipt& receipt) {
  closeActionReviewWindow();
  rearmVoiceInputAfterConductorTerminalState();
  if (discardConductorResultAfterPrivacyEvent_) {
    // The session ended while the action ran: nothing of its result is shown.
    discardConductorResultAfterPrivacyEvent_ = false;
    env_.conductor.clear();
    interactionMode_ = VoiceInteractionMode::dictation;
    rawTranscript_.clear();
    liveTranscript_.clear();
    finalTranscript_.clear();
    meaningLockReport_ = VoiceMeaningLockReport{};
    resultNeedsInsertion_ = false;
    detailMessage_ = VoiceL10n::format("Dictation stopped because the Mac was locked or went to sleep.");
    publish(sessionState_, VoiceSessionState(VoiceSessionState::Idle{}));
    overlayController_->hide();
    return;
  }

  const std::string coordinatorMessage = env_.conductor.detailMessage();
  interactionMode_ = VoiceInteractionMode::dictation;
  rawTranscript_.clear();
  liveTranscript_.clear();
  finalTranscript_.clear();
  resultNeedsInsertion_ = false;
  const bool restored = restoreSuspendedDictationResult(coordinatorMessage);
  if (!restored) detailMessage_ = coordinatorMessage;

  using O = ConductorActionOutcome;
  switch (receipt.outcome()) {
    case O::launched:
    case O::handedOff:
    case O::completed: {
      publish(sessionState_, VoiceSessionState(VoiceSessionState::Ready{}));
      auto activity = conductorReceiptActivity(receipt, env_.conductor.latestQueryResult());
      overlayController_->show(VoiceSessionState::Ready{}, bounded(activity.detail),
                               VoiceOverlayPresentation::actionReceipt, activity, std::nullopt,
                               VoiceOverlayCaptureControl::releaseShortcut);
      scheduleOverlayHide(durationFromSeconds(kCardHideSeconds));
      return;
    }
    case O::failed:
    case O::timedOut:
    case O::blocked:
      publish(sessionState_, restored ? VoiceSessionState(VoiceSessionState::Ready{})
                                      : VoiceSessionState::failed(coordinatorMessage));
      overlayController_->show(VoiceSessionState::failed(coordinatorMessage), "", VoiceOverlayPresentation::standard,
                               std::nullopt, std::nullopt, VoiceOverlayCaptureControl::releaseShortcut);
      scheduleOverlayHide(durationFromSeconds(kCardHideSeconds));
      return;
    case O::cancelled:
      publish(sessionState_, restored ? VoiceSessionState(VoiceSessionState::Ready{})
                                      : VoiceSessionState(VoiceSessionState::Idle{}));
      restoreClickLauncherIfSafe();
      return;
  }
}

VoiceOverlayActivity VoiceAppModel::conductorReceiptActivity(const ConductorActionReceipt& receipt,
                                                             const std::optional<ConductorQueryResult>& queryResult) {
  using O = ConductorActionOutcome;
  const char* symbol = "checkmark.circle.fill";
  switch (receipt.outcome()) {
    case O::launched:
    case O::completed: symbol = "checkmark.circle.fill"; break;
    case O::handedOff: symbol = "arrow.up.forward.circle.fill"; break;
    case O::failed: symbol = "xmark.circle.fill"; break;
    case O::timedOut: symbol = "clock.badge.exclamationmark.fill"; break;
    case O::blocked: symbol = "hand.raised.circle.fill"; break;
    case O::cancelled: symbol = "minus.circle.fill"; break;
  }
  return VoiceOverlayActivity{
      bounded(ConductorActionLensPresentation::title(receipt)),
      bounded(queryResult ? queryResult->localizedSummary() : localizedTitle(receipt.outcome())), symbol};
}

void VoiceAppModel::confirmConductorAction(const Uuid& planID) {
  auto pending = env_.conductor.pendingPlan();
  if (!pending || pending->id() != planID) return;
  if (isConductorConfirmationInFlight_ || env_.conductor.isExecuting()) return;
  publish(isConductorConfirmationInFlight_, true);
  std::weak_ptr<VoiceAppModel*> weak = alive_;
  env_.conductor.confirm(planID, [weak](std::optional<ConductorActionReceipt> receipt) {
    auto self = weak.lock();
    if (!self) return;
    VoiceAppModel& m = **self;
    if (receipt) {
      m.finishConductorExecution(*receipt);
    } else {
      m.finishConductorResolutionUnavailable();
    }
    m.publish(m.isConductorConfirmationInFlight_, false);
  });
}

void VoiceAppModel::cancelPendingConductorAction() {
  if (!env_.conductor.hasPendingPlan() || env_.conductor.isExecuting() || isConductorConfirmationInFlight_) return;
  env_.conductor.cancelPendingPlan();
  closeActionReviewWindow();
  interactionMode_ = VoiceInteractionMode::dictation;
  rawTranscript_.clear();
  liveTranscript_.clear();
  finalTranscript_.clear();
  resultNeedsInsertion_ = false;
  const std::string message = env_.conductor.detailMessage();
  if (restoreSuspendedDictationResult(message)) {
    showRestoredResultOverlay();
    return;
  }
  detailMessage_ = message;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Idle{}));
  restoreClickLauncherIfSafe();
}

void VoiceAppModel::showRestoredResultOverlay() {
  overlayController_->show(VoiceSessionState::Ready{},
                           bounded(VoiceL10n::format("Focus the text field, then choose Insert Result in KivVoice")),
                           VoiceOverlayPresentation::standard, std::nullopt, std::nullopt,
                           VoiceOverlayCaptureControl::releaseShortcut);
}

bool VoiceAppModel::presentConductorReview() {
  if (!env_.conductor.hasPendingPlan() && !env_.conductor.latestReceipt()) return false;
  if (env_.conductor.isExecuting() || isConductorConfirmationInFlight_ || !openActionReviewWindow) return false;
  overlayDismissalTimer_.cancel();
  overlayController_->hide();
  cancelTasks({&actionReviewFocusRestoreTask_});
  actionReviewFocusCoordinator_->prepareForPresentation();
  publish(isActionReviewPresented_, true);
  openActionReviewWindow();
  return true;
}

void VoiceAppModel::completeActionReviewDismissal() {
  if (!isActionReviewPresented_) return;
  publish(isActionReviewPresented_, false);
  cancelTasks({&actionReviewFocusRestoreTask_});
  // One turn of the main executor first, so the window has gone before focus moves.
  const TaskHandle task = TaskHandle::make();
  actionReviewFocusRestoreTask_ = task;
  postGuarded([task](VoiceAppModel& m) {
    if (task.isCancelled()) return;
    m.actionReviewFocusCoordinator_->restoreAfterDismissal();
    m.actionReviewFocusRestoreTask_ = {};
  });
}

}  // namespace kiv
