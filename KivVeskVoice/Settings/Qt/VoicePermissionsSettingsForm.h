#pragma once
// The Permissions & Privacy tab's form, drawn from its model. Never disabled: the permissions
// can be requested and re-read while a session runs.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Settings/VoicePermissionsSettingsModel.h"

#include <QScrollArea>

#include <array>

class QGroupBox;
class QLabel;
class QPushButton;

namespace kiv {

class VoicePermissionsSettingsForm final : public QScrollArea {
 public:
  explicit VoicePermissionsSettingsForm(VoiceAppControlling& model, QWidget* parent = nullptr);

  static VoicePermissionsSettingsModel::Inputs inputs(const VoiceAppControlling& model);
  void render();

  QLabel* value(size_t row) const { return values_.at(row); }
  QPushButton* allowInputMonitoringButton() const { return allow_; }
  QPushButton* refreshButton() const { return refresh_; }
  QLabel* guidance() const { return guidance_; }
  QLabel* verifiedNote() const { return verifiedNote_; }

 private:
  VoiceAppControlling& model_;
  QGroupBox* permissions_;
  std::array<QLabel*, 4> titles_{};
  std::array<QLabel*, 4> values_{};
  QPushButton* allow_;
  QPushButton* refresh_;
  QLabel* guidance_;
  QGroupBox* privacy_;
  QLabel* statement_;
  QLabel* verified_;
  QLabel* verifiedNote_;
};

}  // namespace kiv
