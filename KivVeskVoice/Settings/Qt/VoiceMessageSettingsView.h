#pragma once
// The message settings box of the Dictionary tab, drawn from its model: style picker, LINE-only
// switch, the Polished hint, and the emoji commands. Every control writes to the controller.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Settings/VoiceMessageSettingsModel.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kiv {

class VoiceMessageSettingsView final : public QFrame {
 public:
  explicit VoiceMessageSettingsView(VoiceAppControlling& model, QWidget* parent = nullptr);

  static VoiceMessageSettingsModel::Inputs inputs(const VoiceAppControlling& model);
  void render();

  QComboBox* stylePicker() const { return picker_; }
  QCheckBox* lineOnlyToggle() const { return lineOnly_; }
  QPushButton* polishedButton() const { return polished_; }
  QLabel* polishedNote() const { return polishedNote_; }
  QCheckBox* emojiToggle() const { return emoji_; }

 private:
  VoiceAppControlling& model_;
  VoiceMessageSettingsModel shown_;
  bool rendering_ = false;
  QLabel* heading_;
  QComboBox* picker_;
  QLabel* pickerTitle_;
  QCheckBox* lineOnly_;
  QLabel* styleNote_;
  QPushButton* polished_;
  QLabel* polishedNote_;
  QCheckBox* emoji_;
  QLabel* emojiNote_;
};

}  // namespace kiv
