// The watchers of a running capture: the audio route, the focused field of network
// recognition and the 10-minute safety limit. Each ends the capture when it is no longer safe,
// cancelling the engine first so that no completion of that capture arrives.
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

constexpr double kRouteCheckSeconds = 0.3;
constexpr double kTargetCheckSeconds = 0.25;
constexpr double kSafetyLimitSeconds = 600;

}  // namespace

std::string VoiceAppModel::routeGuardErrorDescription(VoiceRouteGuardError error) {
  switch (error) {
    case VoiceRouteGuardError::routeUnknown:
      return VoiceL10n::format("AirPods Route Guard could not verify the audio route, so dictation did not start.");
    case VoiceRouteGuardError::bluetoothInputAndOutput:
      return VoiceL10n::format(
          "AirPods Route Guard stopped dictation because a Bluetooth microphone could reduce playback quality. Select "
          "the Mac microphone first.");
  }
  return {};
}

PlatformError VoiceAppModel::routeGuardPlatformError(VoiceRouteGuardError error) {
  return PlatformError{"KivVoice.VoiceRouteGuardError", static_cast<std::int64_t>(error),
                       routeGuardErrorDescription(error)};
}

PlatformError VoiceAppModel::insertionPlatformError(const TextInsertionServiceError& error) {
  return PlatformError{"KivVoice.TextInsertionServiceError", static_cast<std::int64_t>(error.value.index()),
                       error.errorDescription()};
}

std::string VoiceAppModel::insertionFailureCode(const TextInsertionServiceError& error) {
  using E = TextInsertionServiceError;
  static constexpr const char* codes[] = {
      "accessibility_operation",   "accessibility_permission",    "no_focused_element", "focused_target_changed",
      "secure_or_protected_field", "security_status_unavailable", "unsupported_target", "invalid_text",
      "text_too_large",            "clipboard_write_failed",      "no_safe_undo",       "paste_keystroke_not_granted",
      "paste_taken_twice",
      "input_method_helper_not_enabled", "clipboard_save_failed",
  };
  static_assert(std::size(codes) == std::variant_size_v<E::Case>);
  return codes[error.value.index()];
}

void VoiceAppModel::startRouteMonitor() {
  cancelTasks({&routeMonitorTask_});
  // Switching the guard on during a capture takes effect at the next start.
  if (!settings_.routeGuardEnabled) return;
  routeMonitorTask_ = executor_.postAfter(durationFromSeconds(kRouteCheckSeconds),
                                          [weak = std::weak_ptr<VoiceAppModel*>(alive_)] {
                                            if (auto self = weak.lock()) (*self)->checkRoute();
                                          });
}

void VoiceAppModel::checkRoute() {
  if (!sessionState_.is(VoiceSessionState::Case::listening)) return;
  auto route = inspectRoute();
  if (!route) {
    publish(routeInspectionMessage_, route.error().description);
    cancelActiveEngine();
    forgetTarget();
    // A sound server that went away (restarted, say) is no fault of the route: say what happened.
    fail(route.error().soundServerUnreachable
             ? VoiceL10n::format("Dictation stopped because the sound server went away.")
             : VoiceL10n::format("AirPods Route Guard could not verify the audio route, so dictation stopped."));
    return;
  }
  const bool bluetoothBoth = route->mayReduceBluetoothPlaybackQuality();
  currentRoute_ = std::move(*route);
  publish(routeInspectionMessage_, std::string());
  if (bluetoothBoth) {
    cancelActiveEngine();
    forgetTarget();
    fail(VoiceL10n::format(
        "AirPods Route Guard stopped dictation because the audio route changed to a Bluetooth microphone."));
    return;
  }
  startRouteMonitor();
}

std::expected<void, VoiceAppModel::VoiceRouteGuardError> VoiceAppModel::verifyCurrentRoute(bool enabled) {
  if (!enabled) return {};
  auto route = inspectRoute();
  if (!route) {
    // The inspection's own error is dropped here; the refusal names the route as unknown.
    publish(currentRoute_, std::optional<MicrophoneRouteGuard::RouteSnapshot>());
    return std::unexpected(VoiceRouteGuardError::routeUnknown);
  }
  const bool bluetoothBoth = route->mayReduceBluetoothPlaybackQuality();
  currentRoute_ = std::move(*route);
  publish(routeInspectionMessage_, std::string());
  if (bluetoothBoth) return std::unexpected(VoiceRouteGuardError::bluetoothInputAndOutput);
  return {};
}

std::expected<MicrophoneRouteGuard::RouteSnapshot, VoiceAppModel::RouteInspectionFailure> VoiceAppModel::inspectRoute()
    const {
  if (!env_.audioRoute) {
    return std::unexpected(RouteInspectionFailure{
        MicrophoneRouteGuard::InspectionError(MicrophoneRouteGuard::InspectionError::NoDefaultInputDevice{})
            .errorDescription()});
  }
  auto route = MicrophoneRouteGuard::inspectCurrentRoute(*env_.audioRoute);
  if (!route) {
    // The sound server's status stays in the log: the sentence a user reads leaves it out.
    using Failure = MicrophoneRouteGuard::InspectionError::CoreAudioFailure;
    if (const auto* failure = std::get_if<Failure>(&route.error().value))
      voiceSessionLogger().info("route_inspection_failed operation=%s status=%d", failure->operation.c_str(),
                                 failure->status);
    return std::unexpected(
        RouteInspectionFailure{route.error().errorDescription(), route.error().isServiceUnreachable(*env_.audioRoute)});
  }
  return std::move(*route);
}

void VoiceAppModel::startCloudTargetMonitor(bool usesAppleNetwork) {
  cancelTasks({&cloudTargetMonitorTask_});
  if (!usesAppleNetwork || !pendingTarget_) return;
  scheduleCloudTargetCheck(pendingTarget_, Executor::Duration::zero());
}

void VoiceAppModel::scheduleCloudTargetCheck(VoiceTextInsertion::TargetHandle target, Executor::Duration delay) {
  cloudTargetMonitorTask_ =
      executor_.postAfter(delay, [weak = std::weak_ptr<VoiceAppModel*>(alive_), target = std::move(target)] {
        if (auto self = weak.lock()) (*self)->checkCloudTarget(target);
      });
}

void VoiceAppModel::checkCloudTarget(const VoiceTextInsertion::TargetHandle& target) {
  if (!sessionState_.is(VoiceSessionState::Case::listening)) return;
  insertionService_->verifyFocusedTarget(
      target, [weak = std::weak_ptr<VoiceAppModel*>(alive_), target](VoiceTextInsertion::Answer verified) {
        auto self = weak.lock();
        if (!self) return;
        VoiceAppModel& m = **self;
        // The capture it watched has ended meanwhile.
        if (!m.sessionState_.is(VoiceSessionState::Case::listening) || m.pendingTarget_ != target) return;
        if (!verified) {
          m.cancelActiveEngine();
          m.forgetTarget();
          m.fail(VoiceL10n::format(
              "Apple network recognition stopped because the verified non-sensitive target changed or could no "
              "longer be confirmed."));
          return;
        }
        m.scheduleCloudTargetCheck(target, durationFromSeconds(kTargetCheckSeconds));
      });
}

void VoiceAppModel::startDictationTimeout() {
  dictationTimeoutTask_.cancel();
  dictationTimeoutTask_ = executor_.postAfter(durationFromSeconds(kSafetyLimitSeconds),
                                              [weak = std::weak_ptr<VoiceAppModel*>(alive_)] {
                                                if (auto self = weak.lock()) (*self)->dictationTimedOut();
                                              });
}

void VoiceAppModel::dictationTimedOut() {
  // A result held for a key that is still down is discarded with the capture.
  const bool heldCompletion = deferredPushToTalkCompletion_.has_value() && pushToTalkReducer_.isPressActive();
  if (!sessionState_.is(VoiceSessionState::Case::listening) && !heldCompletion) return;
  cancelActiveEngine();
  deferredPushToTalkCompletion_.reset();
  forgetTarget();
  resetPushToTalkPress();
  fail(VoiceL10n::format("Dictation stopped after the 10-minute safety limit."));
}

}  // namespace kiv
