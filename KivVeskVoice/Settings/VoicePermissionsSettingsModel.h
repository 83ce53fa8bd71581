#pragma once
// The Permissions & Privacy tab: the four permissions as the controller publishes them, the
// Input Monitoring request while it is missing, the refresh, the guidance for a System Settings
// pane this desktop does not have, and the privacy statements. Never locked.
#include "KivVeskVoice/Settings/SystemSettingsGuidance.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct VoicePermissionsSettingsModel {
  struct Inputs {
    SystemSettingsGuidance::Permissions permissions;
    std::optional<std::string> unopenedSettingsURL;
    friend bool operator==(const Inputs&, const Inputs&) = default;
  };
  struct Row {
    std::string title;
    std::string value;  // "Allowed" or "Not allowed"
    friend bool operator==(const Row&, const Row&) = default;
  };

  std::string permissionsHeader;
  std::vector<Row> rows;  // microphone, speech recognition, accessibility, Input Monitoring
  std::optional<std::string> allowInputMonitoringTitle;  // only until it is authorized
  std::string refreshTitle;
  std::optional<std::string> guidance;
  std::string privacyHeader;
  std::string privacyStatement;
  std::string verifiedTitle;
  std::string verifiedSystemImage;
  std::string verifiedNote;
  friend bool operator==(const VoicePermissionsSettingsModel&, const VoicePermissionsSettingsModel&) = default;

  static VoicePermissionsSettingsModel make(const Inputs& in);
  // A permission counts only when authorized; never asked reads like refused.
  static std::string permissionTitle(VoicePermissionState state);
};

}  // namespace kiv
