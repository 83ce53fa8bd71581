#include "KivVeskVoice/Settings/VoicePermissionsSettingsModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string VoicePermissionsSettingsModel::permissionTitle(VoicePermissionState state) {
  return VoiceL10n::format(state == VoicePermissionState::authorized ? "Allowed" : "Not allowed");
}

VoicePermissionsSettingsModel VoicePermissionsSettingsModel::make(const Inputs& in) {
  const auto& p = in.permissions;
  VoicePermissionsSettingsModel m;
  m.permissionsHeader = VoiceL10n::format("Permissions");
  m.rows = {
      {VoiceL10n::format("Microphone"), permissionTitle(p.microphone)},
      {VoiceL10n::format("Speech Recognition"), permissionTitle(p.speechRecognition)},
      {VoiceL10n::format("Accessibility"), permissionTitle(p.accessibility)},
      {VoiceL10n::format("Input Monitoring"), permissionTitle(p.inputMonitoring)},
  };
  if (p.inputMonitoring != VoicePermissionState::authorized) {
    m.allowInputMonitoringTitle = VoiceL10n::format("Allow Input Monitoring");
  }
  m.refreshTitle = VoiceL10n::format("Refresh Permissions");
  m.guidance = SystemSettingsGuidance::current(in.unopenedSettingsURL, p);
  m.privacyHeader = VoiceL10n::format("Privacy");
  m.privacyStatement = VoiceL10n::format("No recording history. No transcript logs. No system-audio capture.");
  m.verifiedTitle = VoiceL10n::format("Verified insertion paths");
  m.verifiedSystemImage = "checkmark.shield";
  m.verifiedNote = VoiceL10n::format(
      "KivVoice prefers verified direct insertion. Compatible web editors can use the mutually authenticated input "
      "helper; unsupported or protected fields keep the result ready for explicit Copy.");
  return m;
}

}  // namespace kiv
