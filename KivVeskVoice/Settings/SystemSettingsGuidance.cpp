#include "KivVeskVoice/Settings/SystemSettingsGuidance.h"

#include "textcore/VoiceL10n.h"

#include <array>
#include <utility>

namespace kiv {

namespace {

constexpr std::string_view kPrivacyPane = "x-apple.systempreferences:com.apple.preference.security?";
constexpr std::string_view kSoundInputPane = "x-apple.systempreferences:com.apple.Sound-Settings.extension?input";

constexpr std::array<std::pair<std::string_view, SystemSettingsAnchor>, 4> kPrivacyAnchors = {{
    {"Privacy_Microphone", SystemSettingsAnchor::microphone},
    {"Privacy_SpeechRecognition", SystemSettingsAnchor::speechRecognition},
    {"Privacy_Accessibility", SystemSettingsAnchor::accessibility},
    {"Privacy_ListenEvent", SystemSettingsAnchor::inputMonitoring},
}};

}  // namespace

std::optional<SystemSettingsAnchor> SystemSettingsGuidance::anchor(std::string_view url) {
  if (url == kSoundInputPane) return SystemSettingsAnchor::soundInput;
  if (!url.starts_with(kPrivacyPane)) return std::nullopt;
  url.remove_prefix(kPrivacyPane.size());
  for (const auto& [name, anchor] : kPrivacyAnchors) {
    if (url == name) return anchor;
  }
  return std::nullopt;
}

std::string SystemSettingsGuidance::sentence(SystemSettingsAnchor anchor) {
  switch (anchor) {
    case SystemSettingsAnchor::microphone:
      return VoiceL10n::format(
          "Linux asks no permission for the microphone: connect or unmute an input device, then press Refresh "
          "Permissions.");
    case SystemSettingsAnchor::speechRecognition:
      return VoiceL10n::format(
          "This desktop has no system speech recognition to allow: use a local Whisper model in Local AI, then press "
          "Refresh Permissions.");
    case SystemSettingsAnchor::accessibility:
      return VoiceL10n::format(
          "Turn on assistive technologies in your desktop's accessibility settings, sign in again, then press Refresh "
          "Permissions.");
    case SystemSettingsAnchor::inputMonitoring:
      return VoiceL10n::format(
          "Global keys need an X11 session with XInput 2: sign in to an X11 session, then press Refresh Permissions.");
    case SystemSettingsAnchor::soundInput:
      return VoiceL10n::format(
          "Choose or unmute the input device in your desktop's sound settings, then press Refresh Permissions.");
  }
  return {};
}

std::optional<VoicePermissionState> SystemSettingsGuidance::permission(SystemSettingsAnchor anchor,
                                                                       const Permissions& permissions) {
  switch (anchor) {
    case SystemSettingsAnchor::microphone:
      return permissions.microphone;
    case SystemSettingsAnchor::speechRecognition:
      return permissions.speechRecognition;
    case SystemSettingsAnchor::accessibility:
      return permissions.accessibility;
    case SystemSettingsAnchor::inputMonitoring:
      return permissions.inputMonitoring;
    case SystemSettingsAnchor::soundInput:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> SystemSettingsGuidance::current(const std::optional<std::string>& unopenedURL,
                                                           const Permissions& permissions) {
  if (!unopenedURL) return std::nullopt;
  auto pane = anchor(*unopenedURL);
  if (!pane) return std::nullopt;
  if (permission(*pane, permissions) == VoicePermissionState::authorized) return std::nullopt;
  return sentence(*pane);
}

}  // namespace kiv
