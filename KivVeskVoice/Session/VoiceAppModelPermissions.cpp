// The four permissions dictation depends on: reading them, asking for each on the user's
// request, sending the user to System Settings when one was refused, and watching for an
// Input Monitoring grant given there.
// Accessibility trust is asked of the Accessibility client on its own thread, as the insertion
// service's own permission check is; the answer comes back as a completion.
#include "KivVeskVoice/Session/VoiceAppModel.h"

namespace kiv {

namespace {

constexpr const char* kAccessibilityRequestedKey = "voice.accessibility.requested.v1";
constexpr const char* kInputMonitoringRequestedKey = "voice.inputMonitoring.requested.v1";
constexpr const char* kPrivacyPanePrefix = "x-apple.systempreferences:com.apple.preference.security?";
constexpr const char* kSoundInputURL = "x-apple.systempreferences:com.apple.Sound-Settings.extension?input";
constexpr double kPermissionPollInterval = 0.25;
constexpr int kPermissionPollLimit = 120;

const Logger& permissionLogger() {
  static const Logger logger("Permissions");
  return logger;
}

}  // namespace

VoicePermissionState VoiceAppModel::permissionState(CapturePermissions::Status status) {
  switch (status) {
    case CapturePermissions::Status::authorized:
      return VoicePermissionState::authorized;
    case CapturePermissions::Status::denied:
    case CapturePermissions::Status::restricted:
      return VoicePermissionState::denied;
    case CapturePermissions::Status::notDetermined:
      break;
  }
  return VoicePermissionState::notDetermined;
}

void VoiceAppModel::askAccessibility(std::function<bool(AccessibilityClient&)> question,
                                     std::function<void(VoiceAppModel&, bool)> answer) {
  if (!env_.accessibility) return answer(*this, false);
  if (!env_.accessibilityThread) return answer(*this, question(*env_.accessibility));
  // The other application (the accessibility bus) may not answer soon: the main thread goes on.
  env_.accessibilityThread->post([client = env_.accessibility, main = &executor_,
                                  weak = std::weak_ptr<VoiceAppModel*>(alive_), question = std::move(question),
                                  answer = std::move(answer)]() mutable {
    const bool said = question(*client);
    main->post([weak = std::move(weak), answer = std::move(answer), said] {
      if (auto self = weak.lock()) answer(**self, said);
    });
  });
}

void VoiceAppModel::refreshAccessibilityPermission() {
  askAccessibility([](AccessibilityClient& client) { return client.isProcessTrusted(); },
                   [](VoiceAppModel& m, bool trusted) { m.publishAccessibilityTrust(trusted); });
}

void VoiceAppModel::publishAccessibilityTrust(bool trusted) {
  // Untrusted after a request reads as refused; before any request, as not yet asked.
  publish(accessibilityPermission_, trusted ? VoicePermissionState::authorized
                                    : defaults_.boolValue(kAccessibilityRequestedKey) ? VoicePermissionState::denied
                                                                                      : VoicePermissionState::notDetermined);
}

void VoiceAppModel::refreshPermissionsAndRoute() {
  auto* capture = env_.capturePermissions;
  publish(microphonePermission_,
          capture ? permissionState(capture->microphoneStatus()) : VoicePermissionState::notDetermined);
  publish(speechPermission_,
          capture ? permissionState(capture->speechRecognitionStatus()) : VoicePermissionState::notDetermined);

  refreshAccessibilityPermission();

  const VoicePermissionState previousInputMonitoring = inputMonitoringPermission_;
  VoicePermissionState inputMonitoring = VoicePermissionState::notDetermined;
  if (env_.inputMonitoring) {
    switch (env_.inputMonitoring->status()) {
      case InputMonitoringAccess::Status::granted:
        inputMonitoring = VoicePermissionState::authorized;
        break;
      case InputMonitoringAccess::Status::denied:
        inputMonitoring = VoicePermissionState::denied;
        break;
      case InputMonitoringAccess::Status::unknown:
        break;
    }
  }
  publish(inputMonitoringPermission_, inputMonitoring);

  if ((shortcutRegistrationCompleted_ && inputMonitoring != previousInputMonitoring) ||
      inputMonitoringShortcutsNeedRegistration()) {
    synchronizeInputMonitoringShortcuts();
  }
  refreshRoute();
}

void VoiceAppModel::requestMicrophonePermission() {
  requestCapturePermission(microphonePermission_, "Privacy_Microphone",
                           &SpeechRecognitionService::requestMicrophonePermission);
}

void VoiceAppModel::requestSpeechPermission() {
  requestCapturePermission(speechPermission_, "Privacy_SpeechRecognition",
                           &SpeechRecognitionService::requestSpeechPermission);
}

void VoiceAppModel::requestCapturePermission(VoicePermissionState current, const char* anchor,
                                             CapturePermissionRequest request) {
  // The system would not ask again after a refusal.
  if (current == VoicePermissionState::denied) {
    openPrivacySettings(anchor);
    return;
  }
  postGuarded([request](VoiceAppModel& m) {
    if (!m.speechService_) return m.refreshPermissionsAndRoute();
    (m.speechService_.get()->*request)([weak = std::weak_ptr<VoiceAppModel*>(m.alive_)](bool) {
      if (auto self = weak.lock()) (*self)->refreshPermissionsAndRoute();
    });
  });
}

void VoiceAppModel::requestAccessibilityPermission() {
  defaults_.set(kAccessibilityRequestedKey, true);
  const VoicePermissionState before = accessibilityPermission_;
  askAccessibility([](AccessibilityClient& client) { return client.requestTrust(); },
                   [before](VoiceAppModel& m, bool) {
                     if (before == VoicePermissionState::denied) {
                       m.openPrivacySettings("Privacy_Accessibility");
                     } else {
                       m.refreshPermissionsAndRoute();
                     }
                   });
}

void VoiceAppModel::requestInputMonitoringPermission() {
  defaults_.set(kInputMonitoringRequestedKey, true);
  const bool granted = env_.inputMonitoring && env_.inputMonitoring->requestAccess();
  const bool checked =
      env_.inputMonitoring && env_.inputMonitoring->status() == InputMonitoringAccess::Status::granted;
  refreshPermissionsAndRoute();
  if (!granted && !checked) openPrivacySettings("Privacy_ListenEvent");
  beginPermissionRefreshPolling();
}

void VoiceAppModel::openSoundInputSettings() { openSettingsURL(kSoundInputURL); }

void VoiceAppModel::openPrivacySettings(const std::string& anchor) { openSettingsURL(kPrivacyPanePrefix + anchor); }

void VoiceAppModel::openSettingsURL(const std::string& url) {
  if (env_.workspace && env_.workspace->openURL(url)) {
    if (unopenedSettingsURL_) publish(unopenedSettingsURL_, std::optional<std::string>());
    return;
  }
  // This desktop has no such pane: the views explain how to grant the permission instead.
  permissionLogger().notice("event=settings_link_not_opened url=%s", url.c_str());
  publish(unopenedSettingsURL_, std::optional<std::string>(url));
}

void VoiceAppModel::beginPermissionRefreshPolling() {
  permissionRefreshTask_.cancel();
  pollPermissions(0);
}

// One sleep of the polling loop; `count` polls have run before it.
void VoiceAppModel::pollPermissions(int count) {
  permissionRefreshTask_ = executor_.postAfter(
      durationFromSeconds(kPermissionPollInterval), [weak = std::weak_ptr<VoiceAppModel*>(alive_), count] {
        auto self = weak.lock();
        if (!self) return;
        VoiceAppModel& m = **self;
        ++m.permissionPolls_;
        m.refreshPermissionsAndRoute();
        if (m.inputMonitoringPermission_ == VoicePermissionState::authorized) return;
        if (count + 1 >= kPermissionPollLimit) return;
        m.pollPermissions(count + 1);
      });
}

}  // namespace kiv
