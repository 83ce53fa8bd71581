#pragma once
// The General tab: recognition, output, browser compatibility and the two hold keys with the
// permissions they depend on. Every control writes straight to the session controller; the
// whole form is disabled while a session is busy, and the recorder besides by its own flag.
// PC keyboards send no event for fn, so the Conductor row names the key that stands in for it.
#include "KivVeskVoice/SessionState/VoiceKeyDelivery.h"
#include "KivVeskVoice/SessionState/VoicePermissionState.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "textcore/VoiceFidelityMode.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct VoiceGeneralSettingsModel {
  struct Inputs {
    bool onDeviceOnly = true;
    bool routeGuardEnabled = true;
    VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
    std::string speechRecognitionEngineTitle;
    bool effectiveSpeechIsLocal = true;
    bool isBusy = false;
    std::string pushToTalkShortcutDisplayName;
    bool isHotKeyRegistered = false;
    bool isConductorHotKeyRegistered = false;
    // How the desktop delivers each hold key (the names are then the desktop's).
    VoiceDesktopKey dictationKey;
    VoiceDesktopKey conductorKey;
    std::string desktopShortcutHint;
    VoiceKeyBindingPlace keyBindingPlace = VoiceKeyBindingPlace::desktopSettings;
    VoicePermissionState accessibilityPermission = VoicePermissionState::notDetermined;
    VoicePermissionState inputMonitoringPermission = VoicePermissionState::notDetermined;
    std::string shortcutMessage;
    // The key that holds Conductor here (the fn substitute's name, "Menu" by default).
    std::string conductorKeyName;
    // That key's X keysym name where the user may choose it; empty where the desktop delivers it.
    std::string conductorKeysym;
    friend bool operator==(const Inputs&, const Inputs&) = default;
  };
  struct ConductorKeyOption {
    std::string keysym;
    std::string title;
    friend bool operator==(const ConductorKeyOption&, const ConductorKeyOption&) = default;
  };
  struct FidelityOption {
    VoiceFidelityMode mode = VoiceFidelityMode::clean;
    std::string title;
    friend bool operator==(const FidelityOption&, const FidelityOption&) = default;
  };

  bool formIsEnabled = true;

  std::string recognitionHeader;
  std::string onDeviceTitle;
  bool onDeviceOnly = true;
  std::string engineRowTitle;
  std::string engineTitle;
  std::string speechNote;

  std::string outputHeader;
  std::string fidelityTitle;
  std::vector<FidelityOption> fidelityOptions;  // declaration order
  VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
  std::string routeGuardTitle;
  bool routeGuardEnabled = true;

  std::string compatibilityHeader;

  std::string shortcutHeader;
  std::string dictationRowTitle;
  std::string dictationDisplayName;
  bool recorderIsEnabled = true;
  // The recorder only where the program grabs the key itself; where the desktop binds it, the
  // row names the desktop's key (dictationDisplayName) and desktopKeysNote says where to change it.
  bool recorderIsShown = true;
  VoiceLabelModel dictationStatus;
  std::string conductorRowTitle;
  std::string conductorKey;
  // The keys to choose from beside the dictation key's recorder, the current one among them;
  // empty where the desktop's bindings deliver the key (then only its name shows).
  std::vector<ConductorKeyOption> conductorKeyOptions;
  std::string conductorKeySelection;
  bool conductorKeyChooserIsEnabled = true;
  VoiceLabelModel conductorStatus;
  std::string conductorKeyNote;  // why fn is not the key here, and where to choose another; may be empty
  // The binding to add in the desktop's settings, while the desktop delivers the keys; selectable.
  std::optional<std::string> desktopShortcutNote;
  std::optional<std::string> desktopKeysNote;
  std::string separateKeysNote;
  std::string holdNote;
  VoiceLabelModel accessibilityStatus;
  std::string accessibilityNote;
  VoiceLabelModel inputMonitoringStatus;
  std::string systemShortcutNote;
  std::optional<std::string> shortcutMessage;  // selectable; only when not empty
  friend bool operator==(const VoiceGeneralSettingsModel&, const VoiceGeneralSettingsModel&) = default;

  static VoiceGeneralSettingsModel make(const Inputs& in);
  static VoiceLabelModel directInsertionStatus(VoicePermissionState accessibility);
  static VoiceLabelModel inputMonitoringStatusLabel(VoicePermissionState inputMonitoring);
};

}  // namespace kiv
