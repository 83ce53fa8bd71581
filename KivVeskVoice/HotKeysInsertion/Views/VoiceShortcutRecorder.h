#pragma once
// The host's description of the shortcut recorder: what it shows, whether it is enabled and
// where its results go. The settings window and onboarding make the button once, update it
// whenever the session's shortcut or busy state changes, and dismantle it when it goes away.
#include <QWidget>

#include <functional>
#include <string>

#include "textcore/VoicePushToTalkShortcut.h"

namespace kiv {

class RecorderButton;
class TISKeyboardLayoutTranslator;

struct VoiceShortcutRecorder {
  VoicePushToTalkShortcut shortcut = VoicePushToTalkShortcut::defaultShortcut;
  std::string displayName;
  bool isEnabled = true;
  std::function<void(VoicePushToTalkShortcut)> onCommit;
  std::function<void(VoicePushToTalkShortcut::Validation)> onValidationError;
  std::function<void(bool)> onRecordingChanged;

  // A new button, already updated from this description; owned by `parent` when given.
  RecorderButton* makeView(const TISKeyboardLayoutTranslator& translator, QWidget* parent = nullptr) const;
  // Copies the description into the button. Disabling a recording button ends the recording.
  void updateView(RecorderButton& button) const;
  // The button is about to go away: a recording ends without a result.
  static void dismantleView(RecorderButton& button);
};

}  // namespace kiv
