#include "KivVeskVoice/HotKeysInsertion/Views/VoiceShortcutRecorder.h"

#include "KivVeskVoice/HotKeysInsertion/Views/RecorderButton.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

RecorderButton* VoiceShortcutRecorder::makeView(const TISKeyboardLayoutTranslator& translator, QWidget* parent) const {
  auto* button = new RecorderButton(translator, parent);
  updateView(*button);
  return button;
}

void VoiceShortcutRecorder::updateView(RecorderButton& button) const {
  button.shortcut = shortcut;
  button.displayName = displayName;
  button.onCommit = onCommit;
  button.onValidationError = onValidationError;
  button.onRecordingChanged = onRecordingChanged;
  if (!isEnabled && button.isRecording()) button.cancelForRemoval();
  button.setEnabled(isEnabled);
  if (!button.isRecording()) button.showDisplayName();
  button.setAccessibleName(QString::fromStdString(VoiceL10n::format("Record a new push-to-talk shortcut")));
  button.setAccessibleDescription(
      QString::fromStdString(VoiceL10n::format("Press Escape to cancel. Press Delete to restore Right Command.")));
}

void VoiceShortcutRecorder::dismantleView(RecorderButton& button) { button.cancelForRemoval(); }

}  // namespace kiv
