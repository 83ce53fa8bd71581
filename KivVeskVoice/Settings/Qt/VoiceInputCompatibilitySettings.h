#pragma once
// The input-method helper's row in the General tab, drawn from its model. It refreshes the
// service each time it comes on screen and each time its window becomes active again (the
// helper may have been started, by a dictation, while the user was in another window); the
// primary button reads the state at the click;
// "Remove…" only opens the confirmation, whose "Remove" removes.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Settings/VoiceInputCompatibilitySettingsModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kiv {

class VoiceInputCompatibilitySettings final : public QWidget {
 public:
  // The controller must outlive the pane.
  explicit VoiceInputCompatibilitySettings(VoiceAppControlling& model, QWidget* parent = nullptr);

  // Draws the controller's current state; the settings view calls it on every change.
  void render();

  QLabel* icon() const { return icon_; }
  QLabel* stateTitle() const { return stateTitle_; }
  QLabel* detail() const { return detail_; }
  QPushButton* actionButton() const { return action_; }
  QPushButton* removeButton() const { return remove_; }
  // The open confirmation, if any.
  QMessageBox* removalAlert() const { return alert_; }
  bool confirmsRemoval() const { return alert_ != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void performPrimaryAction();
  void confirmRemoval();

  VoiceAppControlling& model_;
  VoiceInputCompatibilitySettingsModel shown_;
  QLabel* icon_;
  QLabel* heading_;
  QLabel* stateTitle_;
  QLabel* explanation_;
  QLabel* detail_;
  QPushButton* action_;
  QPushButton* remove_;
  QPointer<QMessageBox> alert_;
};

}  // namespace kiv
