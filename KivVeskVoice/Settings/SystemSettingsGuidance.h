#pragma once
// What to tell the user when a permission request wanted a System Settings pane that this
// desktop does not have. The session controller publishes the last link it could not open
// (`unopenedSettingsURL`); while the permission behind it is still not authorized, the
// Permissions tab and the onboarding permissions step show the sentence for its pane.
#include "KivVeskVoice/SessionState/VoicePermissionState.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The panes a request can ask for.
enum class SystemSettingsAnchor { microphone, speechRecognition, accessibility, inputMonitoring, soundInput };

struct SystemSettingsGuidance {
  // The four permissions as the controller publishes them.
  struct Permissions {
    VoicePermissionState microphone = VoicePermissionState::notDetermined;
    VoicePermissionState speechRecognition = VoicePermissionState::notDetermined;
    VoicePermissionState accessibility = VoicePermissionState::notDetermined;
    VoicePermissionState inputMonitoring = VoicePermissionState::notDetermined;
    friend bool operator==(const Permissions&, const Permissions&) = default;
  };

  // The pane a System Settings link names; none for any other text.
  static std::optional<SystemSettingsAnchor> anchor(std::string_view url);
  // Localized: how to do here what the pane would have done, ending with Refresh Permissions.
  static std::string sentence(SystemSettingsAnchor anchor);
  // The permission a pane grants; none for the sound input pane, which grants nothing.
  static std::optional<VoicePermissionState> permission(SystemSettingsAnchor anchor, const Permissions& permissions);
  // The sentence to show now: the last unopened link's, while its permission is not authorized
  // (the sound input pane's always, as it has no permission to wait for).
  static std::optional<std::string> current(const std::optional<std::string>& unopenedURL,
                                            const Permissions& permissions);
};

}  // namespace kiv
