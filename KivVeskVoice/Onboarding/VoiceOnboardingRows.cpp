#include "KivVeskVoice/Onboarding/VoiceOnboardingRows.h"

#include "KivVeskVoice/SessionState/DesktopKeyFacts.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {
constexpr auto authorized = VoicePermissionState::authorized;
}

std::string VoiceOnboardingPermissionRow::stateTitle(VoicePermissionState state) {
  switch (state) {
    case VoicePermissionState::notDetermined:
      return VoiceL10n::lookup("Not requested");
    case VoicePermissionState::denied:
      return VoiceL10n::lookup("Not allowed");
    case VoicePermissionState::authorized:
      break;
  }
  return VoiceL10n::lookup("Allowed");
}

VoiceLabelModel VoiceOnboardingPermissionRow::statusSymbol() const {
  if (state == authorized) return {{}, "checkmark.circle.fill", VoiceColor::green};
  return {{}, "circle.dashed", VoiceColor::orange};
}

VoiceColor VoiceOnboardingPermissionRow::stateColor() const {
  return state == authorized ? VoiceColor::green : VoiceColor::orange;
}

std::array<VoiceOnboardingPermissionRow, 4> VoiceOnboardingPermissionRow::rows(const VoiceOnboardingReadinessInputs& in) {
  const auto& p = in.permissions;
  const bool microphone = p.microphone == authorized;
  const bool speech = VoiceOnboardingReadiness::speechGranted(in);
  const bool accessibility = p.accessibility == authorized;
  const bool inputMonitoring = p.inputMonitoring == authorized;
  return {{
      {VoiceOnboardingPermission::microphone, VoiceL10n::lookup("Microphone"),
       VoiceL10n::lookup("Microphone access is used only while you dictate."), p.microphone,
       VoiceL10n::lookup("Required"), !microphone, true, VoiceL10n::lookup("Allow Microphone")},
      {VoiceOnboardingPermission::speechRecognition, VoiceL10n::lookup("Speech Recognition"),
       VoiceL10n::lookup("Local speech models do not require Apple Speech permission. This permission is used only for "
                         "Apple recognition."),
       speech ? authorized : p.speechRecognition, VoiceL10n::lookup("Apple recognition only"), microphone && !speech,
       microphone, VoiceL10n::lookup("Allow Speech Recognition")},
      {VoiceOnboardingPermission::accessibility, VoiceL10n::lookup("Accessibility"),
       VoiceL10n::lookup("Accessibility verifies the focused text field and enables direct insertion. Selected text is "
                         "read only for an explicitly chosen Context Routine after review."),
       p.accessibility, VoiceL10n::lookup("Required for automatic insertion"), microphone && speech && !accessibility,
       microphone && speech, VoiceL10n::lookup("Allow Accessibility")},
      {VoiceOnboardingPermission::inputMonitoring, VoiceL10n::lookup("Input Monitoring"),
       holdKeysPermissionDescription(in.desktopDeliversKeys),
       p.inputMonitoring, VoiceL10n::lookup("Required for global shortcuts"),
       microphone && speech && accessibility && !inputMonitoring, true, VoiceL10n::lookup("Allow Input Monitoring")},
  }};
}

VoiceOnboardingCompatibilityRow VoiceOnboardingCompatibilityRow::make(State state, const std::string& detailMessage,
                                                                      bool servesTerminals) {
  VoiceOnboardingCompatibilityRow row;
  row.systemImage = "keyboard.badge.ellipsis";
  row.color = VoiceColor::orange;
  if (servesTerminals) {
    row.heading = VoiceL10n::lookup("Terminals & browsers");
    row.description = VoiceL10n::lookup(
        "Enable the input helper to dictate into GNOME Terminal, Firefox and other browsers: on GNOME they take "
        "text only through it. Your current input method and keyboard layout stay as they are.");
  } else {
    row.heading = VoiceL10n::lookup("Browser & app compatibility");
    row.description = VoiceL10n::lookup(
        "Enables automatic input in compatible Chrome and Electron editors without simulated paste. Your current "
        "keyboard input source is unchanged.");
  }
  if (!detailMessage.empty()) row.detail = detailMessage;
  switch (state) {
    case State::unavailableInBuild:
      row.statusTitle = VoiceL10n::lookup("Available after installation");
      break;
    case State::notInstalled:
    case State::installedDisabled:
      row.statusTitle = VoiceL10n::lookup("Optional");
      row.actionTitle = VoiceL10n::lookup("Enable");
      break;
    case State::updateAvailable:
      row.statusTitle = VoiceL10n::lookup("Update available");
      row.actionTitle = VoiceL10n::lookup("Update");
      break;
    case State::ready:
      row.systemImage = "checkmark.circle.fill";
      row.color = VoiceColor::green;
      row.statusTitle = VoiceL10n::lookup("Ready");
      break;
    case State::invalidInstallation:
      row.statusTitle = VoiceL10n::lookup("Repair required");
      row.actionTitle = VoiceL10n::lookup("Remove invalid helper");
      break;
  }
  return row;
}

VoiceOnboardingCompatibilityRow::Operation VoiceOnboardingCompatibilityRow::operation(State state) {
  switch (state) {
    case State::notInstalled:
    case State::updateAvailable:
    case State::installedDisabled:
      return Operation::installAndEnable;
    case State::invalidInstallation:
      return Operation::remove;
    case State::unavailableInBuild:
    case State::ready:
      break;
  }
  return Operation::none;
}

}  // namespace kiv
