#include "KivVeskVoice/Settings/VoiceGeneralSettingsModel.h"

#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"
#include "KivVeskVoice/SharedViews/VoiceFidelityTitles.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceLabelModel VoiceGeneralSettingsModel::directInsertionStatus(VoicePermissionState accessibility) {
  if (accessibility == VoicePermissionState::authorized) {
    return {VoiceL10n::format("Accessibility ready for direct insertion"), "checkmark.shield.fill", VoiceColor::green};
  }
  return {VoiceL10n::format("Accessibility permission is required to insert dictated text."),
          "exclamationmark.triangle.fill", VoiceColor::orange};
}

VoiceLabelModel VoiceGeneralSettingsModel::inputMonitoringStatusLabel(VoicePermissionState inputMonitoring) {
  if (inputMonitoring == VoicePermissionState::authorized) {
    return {VoiceL10n::format("Input Monitoring ready for global shortcuts"), "checkmark.circle.fill",
            VoiceColor::green};
  }
  return {VoiceL10n::format("Input Monitoring is required for Right Command and fn outside KivVoice."),
          "exclamationmark.triangle.fill", VoiceColor::orange};
}

VoiceGeneralSettingsModel VoiceGeneralSettingsModel::make(const Inputs& in) {
  VoiceGeneralSettingsModel m;
  m.formIsEnabled = !in.isBusy;

  m.recognitionHeader = VoiceL10n::format("Recognition");
  m.onDeviceTitle = VoiceL10n::format("Require on-device speech recognition");
  m.onDeviceOnly = in.onDeviceOnly;
  m.engineRowTitle = VoiceL10n::format("Active speech engine");
  m.engineTitle = in.speechRecognitionEngineTitle;
  m.speechNote = in.effectiveSpeechIsLocal
                     ? VoiceL10n::format("Audio is not sent over the network. Unsupported languages fail closed.")
                     : VoiceL10n::format("Apple\u2019s speech service may receive audio. Accessibility permission and a "
                                         "verified non-sensitive target are required before recording.");

  m.outputHeader = VoiceL10n::format("Output");
  m.fidelityTitle = VoiceL10n::format("Fidelity");
  for (auto mode : VoiceFidelityModes::allCases) {
    m.fidelityOptions.push_back({mode, localizedTitle(mode)});
  }
  m.fidelityMode = in.fidelityMode;
  m.routeGuardTitle = VoiceL10n::format("Enable AirPods Route Guard");
  m.routeGuardEnabled = in.routeGuardEnabled;

  m.compatibilityHeader = VoiceL10n::format("Browser & app compatibility");

  m.shortcutHeader = VoiceL10n::format("Shortcut");
  m.dictationRowTitle = VoiceL10n::format("Dictation");
  m.dictationDisplayName = in.pushToTalkShortcutDisplayName;
  m.recorderIsEnabled = !in.isBusy;
  // A key recorded here would change the program's own grab, which nothing delivers where the
  // desktop binds the keys.
  m.recorderIsShown = in.dictationKey.delivery == VoiceKeyDelivery::ownRegistration;
  m.dictationStatus = shortcutStatusLabel(in.isHotKeyRegistered, in.dictationKey);
  m.conductorRowTitle = VoiceL10n::format("Conductor");
  m.conductorKey = in.conductorKeyName;
  // The key standing in for fn is the program's own to choose; a key the desktop delivers is the
  // desktop's.
  const bool ownConductorKey =
      !in.conductorKeysym.empty() && in.conductorKey.delivery == VoiceKeyDelivery::ownRegistration;
  if (ownConductorKey) {
    // A key stored by hand that is not offered still shows as the current one.
    if (!ConductorKeyChoices::contains(in.conductorKeysym))
      m.conductorKeyOptions.push_back({in.conductorKeysym, ConductorKeyChoices::displayName(in.conductorKeysym)});
    for (const auto& choice : ConductorKeyChoices::all)
      m.conductorKeyOptions.push_back({std::string(choice.keysym), ConductorKeyChoices::displayName(choice.keysym)});
    m.conductorKeySelection = in.conductorKeysym;
    m.conductorKeyChooserIsEnabled = !in.isBusy;
  }
  m.conductorStatus = shortcutStatusLabel(in.isConductorHotKeyRegistered, in.conductorKey);
  if (ownConductorKey) {
    m.conductorKeyNote = VoiceL10n::format(
        "PC keyboards send nothing for fn, so Conductor uses the %@ key here. The README explains how to choose "
        "another key.",
        in.conductorKeyName);
  }
  if (in.dictationKey.delivery != VoiceKeyDelivery::ownRegistration && !in.desktopShortcutHint.empty())
    m.desktopShortcutNote = in.desktopShortcutHint;
  if (!m.recorderIsShown || in.conductorKey.delivery != VoiceKeyDelivery::ownRegistration)
    m.desktopKeysNote = desktopKeyPlaceNote(in.keyBindingPlace);
  // A shortcut the portal registered without a key: where to set one.
  if (in.dictationKey.delivery == VoiceKeyDelivery::keyNotSet || in.conductorKey.delivery == VoiceKeyDelivery::keyNotSet)
    m.desktopShortcutNote = (m.desktopShortcutNote ? *m.desktopShortcutNote + " " : "") + desktopKeyNotSetHint();
  m.separateKeysNote = VoiceL10n::format("Dictation and Conductor have separate hold keys. No mode switch is needed.");
  m.holdNote = VoiceL10n::format(
      "Hold Dictation while speaking and release to insert. Hold fn to run exact built-in actions immediately; "
      "Calendar and Shortcuts open Review.");
  m.accessibilityStatus = directInsertionStatus(in.accessibilityPermission);
  m.accessibilityNote = VoiceL10n::format(
      "Accessibility verifies the focused text field and enables direct insertion. Selected text is read only for an "
      "explicitly chosen Context Routine after review.");
  m.inputMonitoringStatus = inputMonitoringStatusLabel(in.inputMonitoringPermission);
  // Where the desktop hands the keys over, the program watches none: nothing to allow.
  if (in.dictationKey.delivery != VoiceKeyDelivery::ownRegistration) {
    m.inputMonitoringStatus = {VoiceL10n::lookup("On Wayland KivVoice watches no keys: the desktop's own key bindings "
                                                 "hand them over, so there is nothing to allow here."),
                               "checkmark.circle.fill", VoiceColor::green};
  }
  m.systemShortcutNote = VoiceL10n::format(
      "If macOS assigns fn to Dictation or input switching, disable that system shortcut to avoid a conflict.");
  if (!in.shortcutMessage.empty()) m.shortcutMessage = in.shortcutMessage;
  return m;
}

}  // namespace kiv
