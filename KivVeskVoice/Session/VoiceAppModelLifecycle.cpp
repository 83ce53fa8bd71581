// The controller's life: the one-time start-up when the main window first shows, the ordered
// shut-down at quit, the privacy events (a user switch or sleep) that end a session and erase
// what was not delivered, and the route reading published for the views.
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

void VoiceAppModel::startup() {
  if (startupCompleted_) {
    refreshPermissionsAndRoute();
    return;
  }
  startupCompleted_ = true;

  if (env_.systemEvents) {
    using N = SystemEvents::Notification;
    std::weak_ptr<VoiceAppModel*> weak = alive_;
    auto observe = [&](N notification, void (*body)(VoiceAppModel&)) {
      return env_.systemEvents->observe(notification, [weak, body] {
        if (auto self = weak.lock()) body(**self);
      });
    };
    keyboardInputSourceObserver_ =
        observe(N::selectedInputSourceChanged, [](VoiceAppModel& m) { m.refreshShortcutDisplayName(); });
    std::vector<Connection> tokens;
    for (N notification : {N::sessionResignedActive, N::willSleep, N::screensDidSleep}) {
      tokens.push_back(observe(notification, [](VoiceAppModel& m) { m.handleWorkspacePrivacyEvent(); }));
    }
    workspaceObserverTokens_ = std::move(tokens);
    screenParametersObserver_ =
        observe(N::screenParametersChanged, [](VoiceAppModel& m) { m.overlayController_->refreshPlacement(); });
    // The status and the insertion route agree with the desktop's switch as it changes.
    accessibilityStatusObserver_ =
        observe(N::accessibilityStatusChanged, [](VoiceAppModel& m) { m.refreshAccessibilityPermission(); });
  }

  refreshPermissionsAndRoute();
  if (env_.whisperRecognition) env_.whisperRecognition->prewarmCapturePathIfAuthorized();
  registerHotKeysAtStartup();
  shortcutRegistrationCompleted_ = true;
  updatePolishAvailability();
  restoreClickLauncherIfSafe();
}

void VoiceAppModel::shutdown() {
  if (conversations_) conversations_->stop();
  usageSessionID_.reset();
  usageStartedAt_.reset();

  shortcutRecorderIsActive_ = false;
  activePushToTalkMode_.reset();
  pushToTalkReducer_.reset();
  deferredPushToTalkCompletion_.reset();
  publish(meaningLockReport_, VoiceMeaningLockReport{});

  overlayDismissalTimer_.cancel();
  cancelTasks({&actionReviewFocusRestoreTask_});
  isActionReviewPresented_ = false;
  actionReviewFocusCoordinator_->forgetReturnApplication();

  cancelTasks({&gemmaPrewarmTask_, &polishTask_, &polishTimeoutTask_});
  polishGeneration_.reset();
  cancelTasks({&conductorPlanningTask_, &conductorTimeoutTask_});
  conductorGeneration_.reset();
  env_.conductor.clear();

  isConductorConfirmationInFlight_ = false;
  suspendedDictationResult_.reset();
  discardConductorResultAfterPrivacyEvent_ = false;
  interactionMode_ = VoiceInteractionMode::dictation;
  changed.emit();

  cancelCaptureMonitors();
  cancelTasks({&permissionRefreshTask_});
  cancelActiveEngine();

  if (hotKeyService_) hotKeyService_->unregister();
  conductorHotKeyService().unregister();
  undoHotKeyService().unregister();
  shortcutRegistrationCompleted_ = false;

  workspaceObserverTokens_.clear();
  screenParametersObserver_.disconnect();
  accessibilityStatusObserver_.disconnect();
  keyboardInputSourceObserver_.disconnect();

  cancelTasks({&undoRetryTask_});
  insertionService_->discardUndo();
  overlayController_->hide();
  forgetTarget();

  // The local model leaves memory shortly after; nothing waits for it.
  postGuarded([](VoiceAppModel& m) { m.polishService_->unloadGemma(); });
}

void VoiceAppModel::handleWorkspacePrivacyEvent() {
  resetPushToTalkPress();
  const bool nothingToErase = !isBusy() && finalTranscript_.empty() && !suspendedDictationResult_ && !pendingTarget_ &&
                              !canUndo_ && !env_.conductor.hasPendingPlan() &&
                              !env_.conductor.latestReceiptOutcome().has_value();
  if (nothingToErase) return;
  if (env_.conductor.isExecuting() || isConductorConfirmationInFlight_) {
    // A confirmed action is never interrupted; only the dictation side goes, and the action's
    // result is dropped when it comes.
    eraseEphemeralVoiceDataDuringProtectedAction();
    discardConductorResultAfterPrivacyEvent_ = true;
  } else {
    clearTranscript();
  }
  publish(detailMessage_, VoiceL10n::format("Dictation stopped because the Mac was locked or went to sleep."));
}

void VoiceAppModel::eraseEphemeralVoiceDataDuringProtectedAction() {
  usageSessionID_.reset();
  usageStartedAt_.reset();
  deferredPushToTalkCompletion_.reset();
  meaningLockReport_ = VoiceMeaningLockReport{};
  cancelActiveEngine();
  cancelTasks({&polishTask_, &polishTimeoutTask_});
  polishGeneration_.reset();
  cancelCaptureMonitors();
  insertionService_->discardUndo();
  forgetTarget();
  suspendedDictationResult_.reset();
  liveTranscript_.clear();
  rawTranscript_.clear();
  finalTranscript_.clear();
  canUndo_ = false;
  resultNeedsInsertion_ = false;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Processing{}));
  overlayController_->hide();
}

void VoiceAppModel::refreshRoute() {
  auto route = inspectRoute();
  if (route) {
    currentRoute_ = std::move(*route);
    publish(routeInspectionMessage_, std::string());
  } else {
    currentRoute_.reset();
    publish(routeInspectionMessage_, route.error().description);
  }
}

}  // namespace kiv
