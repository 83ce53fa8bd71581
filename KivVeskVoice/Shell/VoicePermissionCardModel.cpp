#include "KivVeskVoice/Shell/VoicePermissionCardModel.h"

#include "KivVeskVoice/SessionState/DesktopKeyFacts.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

VoicePermissionCardModel VoicePermissionCardModel::make(const VoiceContentInputs& in) {
  VoicePermissionCardModel m;
  if (in.isAdHocTestBuild) {
    m.localBuildNote = VoiceLabelModel{
        VoiceL10n::format("Local test build: macOS requires permissions again after each rebuild. Production-signed "
                          "updates keep the same app identity."),
        "hammer.fill", VoiceColor::orange};
  }
  // The speech row shows the recognizer's own permission, even where the engine in use does
  // not need it; the overview's attention rule looks at the effective one instead.
  m.rows = {{
      {VoiceL10n::format("Microphone"), VoiceL10n::format("Microphone access is used only while you dictate."),
       in.microphonePermission, VoiceL10n::format("Allow Microphone"), Request::microphone},
      {VoiceL10n::format("Speech Recognition"), VoiceL10n::format("Speech recognition converts your voice to text."),
       in.speechPermission, VoiceL10n::format("Allow Speech Recognition"), Request::speech},
      {VoiceL10n::format("Accessibility"),
       VoiceL10n::format("Accessibility verifies the focused text field and enables direct insertion. Selected text "
                         "is read only for an explicitly chosen Context Routine after review."),
       in.accessibilityPermission, VoiceL10n::format("Allow Accessibility"), Request::accessibility},
      {VoiceL10n::format("Input Monitoring"),
       holdKeysPermissionDescription(in.dictationKey.delivery != VoiceKeyDelivery::ownRegistration),
       in.inputMonitoringPermission, VoiceL10n::format("Allow Input Monitoring"), Request::inputMonitoring},
  }};
  return m;
}

VoiceRouteCardModel VoiceRouteCardModel::make(const VoiceContentInputs& in) {
  VoiceRouteCardModel m;
  const bool on = in.routeGuardEnabled;
  m.guardStatus =
      on ? VoiceLabelModel{VoiceL10n::format("Route Guard enabled"), "checkmark.shield.fill", VoiceColor::green}
         : VoiceLabelModel{VoiceL10n::format("Route Guard disabled"), "shield.slash", VoiceColor::orange};
  m.summary = in.routeSummary;
  m.explanation = VoiceL10n::format(
      on ? "When Bluetooth input and output are active together, dictation stops before capture so playback quality "
           "is not silently reduced."
         : "Route Guard is off. A Bluetooth microphone may reduce Bluetooth playback quality.");
  m.refreshTitle = VoiceL10n::format("Refresh");
  m.openSoundSettingsTitle = VoiceL10n::format("Open Sound Input Settings");
  if (in.bluetoothInputOutputActive) {
    m.bluetoothWarning =
        VoiceLabelModel{VoiceL10n::format(on ? "Select the Mac microphone before dictating."
                                             : "Bluetooth input and output are active while Route Guard is disabled."),
                        "exclamationmark.triangle.fill", VoiceColor::orange};
  } else if (!in.routeInspectionMessage.empty()) {
    m.inspectionMessage = in.routeInspectionMessage;
  }
  return m;
}

}  // namespace kiv
