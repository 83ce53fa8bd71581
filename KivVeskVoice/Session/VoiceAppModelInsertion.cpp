// The last stretch of a dictation: one insertion of the finalized text into a captured field,
// the session's end state and its overlay notice, the Insert Result and Copy actions for a
// result that stayed ready, and the exact undo. How the text reaches the field is the insertion
// service's business; here only its two-flag answer or its error is read.
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

constexpr std::int64_t kInsertionOverlayTextScalars = 240;
constexpr double kTransientNoticeSeconds = 1.4;
constexpr double kRecoveryNoticeSeconds = 4;
// How often and how long an exact undo waits for a target that has let go of its focus.
constexpr std::chrono::milliseconds kUndoRetryInterval{100};
constexpr std::chrono::milliseconds kUndoFocusWait{1500};

// One overlay notice of an insertion's end, in the standard presentation.
void showNotice(VoiceOverlayController& overlay, VoiceSessionState state, const std::string& text,
                std::optional<std::string> noticeTitle) {
  if (noticeTitle) noticeTitle = VoiceOverlayDisplayText::bounded(*noticeTitle, kInsertionOverlayTextScalars);
  overlay.show(std::move(state), VoiceOverlayDisplayText::bounded(text, kInsertionOverlayTextScalars),
               VoiceOverlayPresentation::standard, std::nullopt, std::move(noticeTitle),
               VoiceOverlayCaptureControl::releaseShortcut);
}

}  // namespace

void VoiceAppModel::beginInsertion(std::string text, VoiceTextInsertion::TargetHandle target, std::string operation,
                                   std::optional<VoiceUsageSample> usage) {
  // A second insertion never starts while one runs.
  if (isInsertionInFlight_) {
    readyUsage_ = std::move(usage);
    return;
  }
  isInsertionInFlight_ = true;
  resultNeedsInsertion_ = false;
  canUndo_ = false;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Processing{}));
  showProcessingOverlay();
  const std::uint64_t startedAt = uptimeNanoseconds();

  // The insertion is never stored or cancelled: once started it always finishes, and its end
  // clears the in-flight flag before anything else.
  postGuarded([text = std::move(text), target = std::move(target), operation = std::move(operation), startedAt,
               usage = std::move(usage)](VoiceAppModel& m) mutable {
    m.insertionService_->insert(
        std::move(text), target,
        [weak = std::weak_ptr<VoiceAppModel*>(m.alive_), operation = std::move(operation), startedAt,
         usage = std::move(usage)](
            std::expected<VoiceTextInsertion::InsertionResult, TextInsertionServiceError> result) {
          auto self = weak.lock();
          if (!self) return;
          VoiceAppModel& model = **self;
          model.isInsertionInFlight_ = false;
          if (result) {
            model.logLatency("insertion", startedAt);
            if (model.dictationReleasedAt_) model.logLatency("release_to_inserted", *model.dictationReleasedAt_);
            model.completeInsertion(*result);
            // After the text: storing the totals waits for the disk.
            if (usage) model.usageMetrics_->record(*usage);
          } else {
            model.logLatency("insertion_failed", startedAt);
            model.handleInsertionFailure(result.error(), operation);
            model.readyUsage_ = std::move(usage);
          }
        });
  });
}

void VoiceAppModel::completeInsertion(const VoiceTextInsertion::InsertionResult& result) {
  if (result.exactUndoAvailable) {
    canUndo_ = isUndoHotKeyRegistered_;
    // No key could use the record, so none is kept.
    if (!isUndoHotKeyRegistered_) insertionService_->discardUndo();
  } else {
    canUndo_ = false;
  }
  resultNeedsInsertion_ = false;
  detailMessage_ = insertionSuccessMessage(result);
  if (result.deliveryVerified) {
    insertionLogger().notice("Insertion verified exact_undo=%s", canUndo_ ? "available" : "unavailable");
    publish(sessionState_, VoiceSessionState(VoiceSessionState::Inserted{}));
    showTransientSuccess();
  } else {
    // The text may already be in the field: never reported as a failure, never retried, and
    // never as a success either.
    insertionLogger().notice("Insertion submitted but not confirmed: the target could not be read back route=%s",
                             result.pastedAfterRefusedWrite ? "paste_after_refused_write" : "as_captured");
    canUndo_ = false;
    publish(sessionState_, VoiceSessionState(VoiceSessionState::SubmittedUnconfirmed{}));
    showTransientUnconfirmedSubmission(result.mayNotHaveArrived);
  }
}

std::string VoiceAppModel::insertionSuccessMessage(const VoiceTextInsertion::InsertionResult& result) const {
  if (result.mayNotHaveArrived) {
    return VoiceL10n::format(
        "The input helper stopped answering, so the text may not have arrived. Check the field before retrying.");
  }
  if (result.pastedAfterRefusedWrite) {
    return VoiceL10n::format(
        "The field refused the direct write, so the text was pasted instead. Check the field before retrying.");
  }
  if (!result.deliveryVerified) {
    return VoiceL10n::format(
        "Insertion was submitted, but this app did not confirm it. Check the field before retrying.");
  }
  if (canUndo_) return VoiceL10n::format("Inserted. Exact Undo is available while the target remains unchanged.");
  if (result.exactUndoAvailable) {
    return VoiceL10n::format("Inserted. The Exact Undo shortcut is unavailable, so no Undo record was retained.");
  }
  return VoiceL10n::format("Inserted. This field does not support verified Undo.");
}

void VoiceAppModel::handleInsertionFailure(const TextInsertionServiceError& error, const std::string& operation) {
  insertionLogger().error("%s failed reason=%s", operation.c_str(), insertionFailureCode(error).c_str());
  forgetTarget();
  resultNeedsInsertion_ = true;
  resultUndone_ = false;
  // An Insert Result would meet the same clipboard and be refused again: only Copy is offered,
  // which the sentence points to.
  resultKeptForCopy_ = error.is<TextInsertionServiceError::ClipboardSaveFailed>();
  detailMessage_ = error.errorDescription();
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Ready{}));
  presentInsertionRecovery(insertionFailureOverlayMessage(error));
}

std::string VoiceAppModel::insertionFailureOverlayMessage(const TextInsertionServiceError& error) {
  using E = TextInsertionServiceError;
  if (error.is<E::NoFocusedElement>() || error.is<E::FocusedTargetChanged>()) {
    return VoiceL10n::format("Focus the text field, then choose Insert Result in KivVoice");
  }
  // These say why, and what is left to do, in one sentence.
  if (error.is<E::InputMethodHelperNotEnabled>() || error.is<E::ClipboardSaveFailed>()) {
    return error.errorDescription();
  }
  return VoiceL10n::format("Copy or insert manually");
}

void VoiceAppModel::showTransientSuccess() {
  showNotice(*overlayController_, VoiceSessionState::Inserted{}, VoiceL10n::format("Inserted"), std::nullopt);
  scheduleOverlayHide(durationFromSeconds(kTransientNoticeSeconds));
}

void VoiceAppModel::showTransientUnconfirmedSubmission(bool mayNotHaveArrived) {
  showNotice(*overlayController_, VoiceSessionState::SubmittedUnconfirmed{},
             mayNotHaveArrived ? VoiceL10n::format("Text may not have arrived — check the field")
                               : VoiceL10n::format("Insertion submitted — verify the field"),
             std::nullopt);
  scheduleOverlayHide(durationFromSeconds(kTransientNoticeSeconds));
}

void VoiceAppModel::presentInsertionRecovery(const std::string& message) {
  showNotice(*overlayController_, VoiceSessionState::Ready{}, message,
             VoiceL10n::format("Text ready — not inserted"));
  scheduleOverlayHide(durationFromSeconds(kRecoveryNoticeSeconds));
}

void VoiceAppModel::captureTarget(std::function<void(VoiceAppModel&, CaptureAnswer, TargetCapture&)> then) {
  auto capture = std::make_shared<TargetCapture>();
  targetCapture_ = capture;
  insertionService_->captureFocusedTarget(
      [weak = std::weak_ptr<VoiceAppModel*>(alive_), capture, then = std::move(then)](CaptureAnswer answer) {
        auto self = weak.lock();
        if (!self) return;
        VoiceAppModel& m = **self;
        // Forgotten meanwhile: the session it was for has ended or moved on.
        if (m.targetCapture_ != capture) return;
        m.targetCapture_.reset();
        then(m, std::move(answer), *capture);
      });
}

void VoiceAppModel::forgetTarget() {
  pendingTarget_.reset();
  // A result that waited for the forgotten capture was never inserted: its sample goes with it.
  targetCapture_.reset();
}

void VoiceAppModel::insertReadyText() {
  if (interactionMode_ != VoiceInteractionMode::dictation || env_.conductor.hasPendingPlan() ||
      isInsertionInFlight_ || targetCapture_ || finalTranscript_.empty()) {
    return;
  }
  // The field captured at the start when it is still held, else the one focused now.
  VoiceTextInsertion::TargetHandle target = std::move(pendingTarget_);
  forgetTarget();
  if (target) {
    beginInsertion(finalTranscript_, std::move(target), "Manual insertion", std::exchange(readyUsage_, std::nullopt));
    return;
  }
  captureTarget([](VoiceAppModel& m, CaptureAnswer captured, TargetCapture&) {
    if (m.finalTranscript_.empty()) return;
    if (!captured) {
      m.handleInsertionFailure(captured.error(), "Manual insertion");
      return;
    }
    m.beginInsertion(m.finalTranscript_, std::move(*captured), "Manual insertion",
                     std::exchange(m.readyUsage_, std::nullopt));
  });
}

void VoiceAppModel::copyReadyText() {
  if (interactionMode_ != VoiceInteractionMode::dictation || env_.conductor.hasPendingPlan() ||
      env_.conductor.isExecuting() || isConductorConfirmationInFlight_ || isCopyInFlight_ ||
      finalTranscript_.empty()) {
    return;
  }
  isCopyInFlight_ = true;
  insertionService_->copyToClipboard(
      finalTranscript_, [weak = std::weak_ptr<VoiceAppModel*>(alive_)](VoiceTextInsertion::Answer copied) {
        auto self = weak.lock();
        if (!self) return;
        VoiceAppModel& m = **self;
        m.isCopyInFlight_ = false;
        if (!copied) {
          // The ready result stays exactly as it was.
          m.publish(m.detailMessage_, copied.error().errorDescription());
          return;
        }
        m.resultNeedsInsertion_ = false;
        m.canUndo_ = false;
        m.publish(m.detailMessage_, VoiceL10n::format("Copied to the clipboard by your explicit request."));
      });
}

void VoiceAppModel::undoLastInsertion() {
  if (shortcutRecorderIsActive_ || isUndoInFlight_) return;
  // A press while an earlier one still waits for the focus adds nothing.
  if (undoRetryTask_ && !undoRetryTask_.isCancelled()) return;
  attemptUndo(executor_.now() + kUndoFocusWait);
}

void VoiceAppModel::attemptUndo(Executor::TimePoint giveUpAt) {
  undoRetryTask_ = {};
  const bool lastTry = executor_.now() >= giveUpAt;
  isUndoInFlight_ = true;
  insertionService_->undoLastInsertion(!lastTry, [weak = std::weak_ptr<VoiceAppModel*>(alive_), giveUpAt,
                                                  lastTry](VoiceTextInsertion::Answer undone) {
    auto self = weak.lock();
    if (!self) return;
    VoiceAppModel& m = **self;
    m.isUndoInFlight_ = false;
    // GTK 3 lets go of its focus while the undo key's grab is held and takes it back a moment
    // after the keys are released; the record waits for it, the field untouched.
    if (!lastTry && !undone && undone.error().is<TextInsertionServiceError::NoFocusedElement>()) {
      if (giveUpAt - m.executor_.now() >= kUndoFocusWait) {
        insertionLogger().info("Exact undo waits for the target to take its focus back");
      }
      m.undoRetryTask_ = m.executor_.postAfter(kUndoRetryInterval, [weak, giveUpAt] {
        auto self = weak.lock();
        if (!self) return;
        VoiceAppModel& model = **self;
        model.undoRetryTask_ = {};
        // A session started meanwhile has dropped the record; nothing is left to answer for.
        if (model.isBusy()) {
          insertionLogger().info("Exact undo abandoned: a new session started while it waited for the focus");
          return;
        }
        model.attemptUndo(giveUpAt);
      });
      return;
    }
    m.finishUndo(undone);
  });
}

void VoiceAppModel::finishUndo(const std::expected<void, TextInsertionServiceError>& undone) {
  canUndo_ = false;
  const bool sessionIsRunning = isBusy();
  if (undone) {
    insertionLogger().notice("Exact undo restored the replaced text");
    const std::string message = VoiceL10n::format("The last verified insertion was undone.");
    detailMessage_ = message;
    // The text has left the field: the result is ready again, for Insert Result or Copy, and
    // the status no longer claims it was inserted.
    if (!sessionIsRunning) {
      resultNeedsInsertion_ = !finalTranscript_.empty() && interactionMode_ == VoiceInteractionMode::dictation;
      resultUndone_ = resultNeedsInsertion_;
      resultKeptForCopy_ = false;
      publish(sessionState_, resultNeedsInsertion_ ? VoiceSessionState(VoiceSessionState::Ready{})
                                                   : VoiceSessionState(VoiceSessionState::Idle{}));
      // The notice says the undo was done, as a notice rather than a warning: the result that
      // is ready again is the main window's business.
      showNotice(*overlayController_, VoiceSessionState::Idle{}, message, VoiceL10n::format("Insertion undone"));
      scheduleOverlayHide(durationFromSeconds(kTransientNoticeSeconds));
    } else {
      changed.emit();
    }
    return;
  }
  insertionLogger().error("Exact undo failed reason=%s", insertionFailureCode(undone.error()).c_str());
  // A result that is still ready was never inserted (or its insertion was undone already): the
  // answer says so, and the main window keeps why it was not inserted.
  const bool nothingInserted = resultNeedsInsertion_ && !sessionIsRunning &&
                               undone.error().is<TextInsertionServiceError::NoSafeUndoAvailable>();
  if (nothingInserted) {
    showNotice(*overlayController_, sessionState_,
               VoiceL10n::format("Nothing was inserted, so there is nothing to undo. The text is still ready."),
               VoiceL10n::format("Text ready \u2014 not inserted"));
    scheduleOverlayHide(durationFromSeconds(kTransientNoticeSeconds));
    return;
  }
  // No dictation left any text since the start (or since its result was dropped): there is no
  // insertion to undo, and no text that could have stayed in a field.
  const bool nothingDictated = !resultNeedsInsertion_ && finalTranscript_.empty() && !sessionIsRunning &&
                               sessionState_.is(VoiceSessionState::Case::idle) &&
                               undone.error().is<TextInsertionServiceError::NoSafeUndoAvailable>();
  if (nothingDictated) {
    showNotice(*overlayController_, VoiceSessionState::Idle{},
               VoiceL10n::format("Nothing was inserted, so there is nothing to undo."),
               VoiceL10n::format("Nothing to undo"));
    scheduleOverlayHide(durationFromSeconds(kTransientNoticeSeconds));
    return;
  }
  const std::string reason = undone.error().undoFailureDescription();
  publish(detailMessage_, reason);
  // The field and the session are as they were; the key still answers that the text stayed, and
  // why, as a failure of the undo (the session's own state still says what the dictation did).
  if (!sessionIsRunning) {
    showNotice(*overlayController_, VoiceSessionState::Failed{reason}, reason,
               VoiceL10n::format("Not undone \u2014 the text stayed in the field"));
    scheduleOverlayHide(durationFromSeconds(kTransientNoticeSeconds));
  }
}

}  // namespace kiv
