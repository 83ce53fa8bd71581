#pragma once
// The General tab's row for the desktop shell's overlay extension (GNOME Shell only): its state
// as the shell reports it, what it does, and "Turn On", which asks the shell (off the main
// thread) and shows the answer when it comes.
#include "KivVeskVoice/Settings/VoiceShellOverlaySettingsModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace kiv {

class VoiceShellOverlaySettings final : public QWidget {
 public:
  VoiceShellOverlaySettings(ShellOverlayExtension& extension, QWidget* parent);
  void render();

  QLabel* stateTitle() const { return stateTitle_; }
  QPushButton* action() const { return action_; }

 private:
  ShellOverlayExtension& extension_;
  VoiceShellOverlaySettingsModel shown_;
  QLabel* heading_;
  QLabel* stateTitle_;
  QLabel* explanation_;
  QPushButton* action_;
};

}  // namespace kiv
