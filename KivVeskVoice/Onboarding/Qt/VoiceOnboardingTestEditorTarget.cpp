#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingTestEditorTarget.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace kiv {

namespace {

bool liesWithin(AccessibilityRange range, qsizetype size) {
  return range.location >= 0 && range.length >= 0 && range.location <= size && range.length <= size - range.location;
}

}  // namespace

bool VoiceOnboardingTestEditorTarget::hasKeyboardFocus() const {
  // Qt gives a focus widget only to the active window, so another program's window in front
  // takes this away too.
  return editor_.isVisible() && editor_.isActiveWindow() && editor_.hasFocus();
}

std::string VoiceOnboardingTestEditorTarget::text() const { return editor_.toPlainText().toStdString(); }

AccessibilityRange VoiceOnboardingTestEditorTarget::selection() const {
  const QTextCursor cursor = editor_.textCursor();
  return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

std::optional<std::string> VoiceOnboardingTestEditorTarget::string(AccessibilityRange range) const {
  const QString all = editor_.toPlainText();
  if (!liesWithin(range, all.size())) return std::nullopt;
  return all.mid(range.location, range.length).toStdString();
}

void VoiceOnboardingTestEditorTarget::select(AccessibilityRange range) {
  if (!liesWithin(range, editor_.toPlainText().size())) return;
  QTextCursor cursor = editor_.textCursor();
  cursor.setPosition(static_cast<int>(range.location));
  cursor.setPosition(static_cast<int>(range.location + range.length), QTextCursor::KeepAnchor);
  editor_.setTextCursor(cursor);
}

void VoiceOnboardingTestEditorTarget::replaceSelection(const std::string& text) {
  // One edit of the editor's own document, so its undo takes it back in one step.
  QTextCursor cursor = editor_.textCursor();
  cursor.beginEditBlock();
  cursor.insertText(QString::fromStdString(text));
  cursor.endEditBlock();
  editor_.setTextCursor(cursor);
}

}  // namespace kiv
