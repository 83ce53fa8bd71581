#pragma once
// The button that records a new push-to-talk shortcut. Clicked, it takes the keyboard focus
// and captures the next key press or lone modifier press, key combinations that are shortcuts
// elsewhere included. Escape cancels, Delete restores the right Command default. It commits
// only valid shortcuts; storing and registering them is the host's job.
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "textcore/VoicePushToTalkShortcut.h"

namespace kiv {

class TISKeyboardLayoutTranslator;
struct VoiceShortcutRecorderInputDecision;

class RecorderButton : public QPushButton {
 public:
  // `translator` names the committed shortcut's key in the current layout; it must outlive
  // the button.
  explicit RecorderButton(const TISKeyboardLayoutTranslator& translator, QWidget* parent = nullptr);
  // Removal ends a recording, so the host never believes a gone recorder still records.
  ~RecorderButton() override;

  VoicePushToTalkShortcut shortcut = VoicePushToTalkShortcut::defaultShortcut;
  // What the button shows when it is not recording.
  std::string displayName;
  std::function<void(VoicePushToTalkShortcut)> onCommit;
  std::function<void(VoicePushToTalkShortcut::Validation)> onValidationError;
  std::function<void(bool)> onRecordingChanged;

  bool isRecording() const { return isRecording_; }
  // The text assistive technology reads as the button's value.
  const QString& accessibilityValue() const { return accessibilityValue_; }
  // The refusal sound; the system beep unless replaced.
  void setAlertSound(std::function<void()> alert) { alertSound_ = std::move(alert); }

  // The button's action.
  void beginRecording();
  // Ends a recording without a result.
  void cancelForRemoval();
  // Shows `displayName` when not recording.
  void showDisplayName();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void handleRecordingKeyEvent(QKeyEvent* event, bool isPress);
  void handleRecordingDecision(const VoiceShortcutRecorderInputDecision& decision);
  void finishRecording(std::optional<VoicePushToTalkShortcut> committing);
  void endRecordingShowingDisplayName();
  void setTitle(const QString& title, const QString& value);

  const TISKeyboardLayoutTranslator& translator_;
  bool isRecording_ = false;
  QString accessibilityValue_;
  std::function<void()> alertSound_;
};

}  // namespace kiv
