#pragma once
// The General tab's row for the desktop shell's overlay extension (GNOME Shell only): its state
// as the shell reports it, what it does, and "Turn On" or "Turn Off", which asks the shell (off
// the main thread) and shows the answer when it comes, also an answer that changed nothing.
#include "KivVeskVoice/Settings/VoiceShellOverlaySettingsModel.h"

#include "common/Signal.h"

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
  QLabel* outcome() const { return outcome_; }

 private:
  ShellOverlayExtension& extension_;
  VoiceShellOverlaySettingsModel shown_;
  QLabel* heading_;
  QLabel* stateTitle_;
  QLabel* explanation_;
  QPushButton* action_;
  QLabel* outcome_;
  bool clickFoundNothing_ = false;
  Connection notFound_;
};

}  // namespace kiv
