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

  explicit VoiceAppModelTestPeer(VoiceAppModel& model) : m_(model) {}

  void scheduleOverlayHide(Executor::Duration delay) { m_.scheduleOverlayHide(delay); }
  Executor::TimePoint usageClockNow() const { return m_.usageClockNow(); }
  std::uint64_t uptimeNanoseconds() const { return m_.uptimeNanoseconds(); }
  int clickLauncherRestores() const { return m_.clickLauncherRestores_; }

#define KIV_SESSION_PEER_FIELD(name) \
  auto& name() { return m_.name##_; }
  KIV_SESSION_PEER_FIELD(sessionState)
  KIV_SESSION_PEER_FIELD(resultNeedsInsertion)
  KIV_SESSION_PEER_FIELD(interactionMode)
  KIV_SESSION_PEER_FIELD(isConductorConfirmationInFlight)
  KIV_SESSION_PEER_FIELD(gemmaRuntimeState)
  KIV_SESSION_PEER_FIELD(speechPermission)
  KIV_SESSION_PEER_FIELD(currentRoute)
  KIV_SESSION_PEER_FIELD(pushToTalkShortcut)
  KIV_SESSION_PEER_FIELD(settings)
  KIV_SESSION_PEER_FIELD(gemmaRuntimeGeneration)
  KIV_SESSION_PEER_FIELD(polishGeneration)
  KIV_SESSION_PEER_FIELD(conductorGeneration)
  KIV_SESSION_PEER_FIELD(pendingTarget)
  KIV_SESSION_PEER_FIELD(startupCompleted)
  KIV_SESSION_PEER_FIELD(shortcutRegistrationCompleted)
  KIV_SESSION_PEER_FIELD(permissionRefreshTask)
  KIV_SESSION_PEER_FIELD(overlayDismissalTimer)
  KIV_SESSION_PEER_FIELD(gemmaPrewarmTask)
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
#undef KIV_SESSION_PEER_FIELD

 private:
  VoiceAppModel& m_;
};

}  // namespace kiv
