#pragma once
// The General tab's form, drawn from its model: recognition, output, browser compatibility and
// the hold keys. Every control writes to the controller; the form is disabled as a whole while
// a session is busy.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/Settings/VoiceGeneralSettingsModel.h"

#include <QScrollArea>

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

namespace kiv {

class RecorderButton;
class VoiceInputCompatibilitySettings;
class VoiceShellOverlaySettings;
class VoiceRecognitionLanguagePicker;

class VoiceGeneralSettingsForm final : public QScrollArea {
 public:
  explicit VoiceGeneralSettingsForm(VoiceAppControlling& model, QWidget* parent = nullptr);
  ~VoiceGeneralSettingsForm() override;

  static VoiceGeneralSettingsModel::Inputs inputs(const VoiceAppControlling& model);
  void render();

  QWidget* form() const { return form_; }
  QCheckBox* onDeviceToggle() const { return onDevice_; }
  QLabel* engineTitle() const { return engine_; }
  QLabel* speechNote() const { return speechNote_; }
  QComboBox* fidelityPicker() const { return fidelity_; }
  QCheckBox* routeGuardToggle() const { return routeGuard_; }
  VoiceInputCompatibilitySettings* compatibility() const { return compatibility_; }
  // None where the desktop needs no overlay extension.
  VoiceShellOverlaySettings* shellOverlay() const { return shellOverlay_; }
  RecorderButton* recorder() const { return recorder_; }
  QLabel* dictationStatus() const { return dictationStatus_; }
  QLabel* dictationKey() const { return dictationKey_; }
  QLabel* desktopKeysNote() const { return desktopKeysNote_; }
  QLabel* conductorKey() const { return conductorKey_; }
  QComboBox* conductorKeyChooser() const { return conductorKeyChooser_; }
  QLabel* conductorStatus() const { return conductorStatus_; }
  QLabel* conductorKeyNote() const { return conductorKeyNote_; }
  QLabel* desktopShortcutNote() const { return desktopShortcutNote_; }
  QLabel* accessibilityStatus() const { return accessibilityStatus_; }
  QLabel* inputMonitoringStatus() const { return inputMonitoringStatus_; }
  QLabel* shortcutMessage() const { return shortcutMessage_; }

 private:
  VoiceAppControlling& model_;
  TISKeyboardLayoutTranslator translator_;
  VoiceGeneralSettingsModel shown_;
  bool rendering_ = false;
  QWidget* form_;
  QGroupBox* recognition_;
  QGroupBox* output_;
  QGroupBox* compatibilityBox_;
  QGroupBox* shortcut_;
  VoiceRecognitionLanguagePicker* languages_;
  QCheckBox* onDevice_;
  QLabel* engineRow_;
  QLabel* engine_;
  QLabel* speechNote_;
  QLabel* fidelityRow_;
  QComboBox* fidelity_;
  QCheckBox* routeGuard_;
  VoiceInputCompatibilitySettings* compatibility_;
  VoiceShellOverlaySettings* shellOverlay_ = nullptr;
  QLabel* dictationRow_;
  RecorderButton* recorder_;
  QLabel* dictationStatus_;
  QLabel* dictationKey_;
  QLabel* conductorRow_;
  QLabel* conductorKey_;
  QComboBox* conductorKeyChooser_;
  QLabel* conductorStatus_;
  QLabel* conductorKeyNote_;
  QLabel* desktopKeysNote_;
  QLabel* desktopShortcutNote_;
  QLabel* separateKeysNote_;
  QLabel* holdNote_;
  QLabel* accessibilityStatus_;
  QLabel* accessibilityNote_;
  QLabel* inputMonitoringStatus_;
  QLabel* systemShortcutNote_;
  QLabel* shortcutMessage_;
};

}  // namespace kiv
