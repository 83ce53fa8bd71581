#include "KivVeskVoice/HotKeysInsertion/Views/RecorderButton.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>

#include "KivVeskVoice/HotKeysInsertion/ShortcutDisplayNameFormatter.h"
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/HotKeysInsertion/VoiceShortcutRecorderEventInterpreter.h"
#include "common/Overloaded.h"
#include "platform/X11KeyTable.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

QString localized(std::string_view english) { return QString::fromStdString(VoiceL10n::format(english)); }

bool isModifierKey(std::uint16_t keyCode) { return VoicePushToTalkShortcut::modifierKeyCodes().contains(keyCode); }

}  // namespace

RecorderButton::RecorderButton(const TISKeyboardLayoutTranslator& translator, QWidget* parent)
    : QPushButton(parent), translator_(translator), alertSound_(&QApplication::beep) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(QApplication::font().pointSizeF());
  font.setWeight(QFont::Medium);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(false);
  QObject::connect(this, &QPushButton::clicked, this, [this] { beginRecording(); });
}

RecorderButton::~RecorderButton() { cancelForRemoval(); }

void RecorderButton::beginRecording() {
  if (!isEnabled() || isRecording_) return;
  if (window()->isVisible()) setFocus(Qt::OtherFocusReason);
  if (hasFocus()) {
    isRecording_ = true;
    if (onRecordingChanged) onRecordingChanged(true);
    setTitle(localized("Press a shortcut…"), localized("Waiting for a shortcut"));
    return;
  }
  // No window that could give the button the keyboard: nothing to record with.
  isRecording_ = false;
  if (onRecordingChanged) onRecordingChanged(false);
  showDisplayName();
}

void RecorderButton::cancelForRemoval() {
  if (!isRecording_) return;
  bool hadFocus = hasFocus();
  endRecordingShowingDisplayName();
  if (hadFocus) clearFocus();
}

void RecorderButton::showDisplayName() {
  QString name = QString::fromStdString(displayName);
  setTitle(name, name);
}

bool RecorderButton::event(QEvent* event) {
  if (isRecording_) {
    switch (event->type()) {
      // Accepting the override keeps application shortcuts from firing: the key comes here.
      case QEvent::ShortcutOverride:
        event->accept();
        return true;
      // Straight to the recorder, before focus navigation can take Tab.
      case QEvent::KeyPress:
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
      case QEvent::KeyRelease:
        keyReleaseEvent(static_cast<QKeyEvent*>(event));
        return true;
      default:
        break;
    }
  }
  return QPushButton::event(event);
}

void RecorderButton::keyPressEvent(QKeyEvent* event) {
  if (!isRecording_) return QPushButton::keyPressEvent(event);
  handleRecordingKeyEvent(event, true);
}

void RecorderButton::keyReleaseEvent(QKeyEvent* event) {
  if (!isRecording_) return QPushButton::keyReleaseEvent(event);
  handleRecordingKeyEvent(event, false);
}

void RecorderButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  if (isRecording_) endRecordingShowingDisplayName();
}

void RecorderButton::handleRecordingKeyEvent(QKeyEvent* event, bool isPress) {
  event->accept();
  // The key's position and the modifier state come from the X event itself, so a layout
  // that moves letters or a remapped modifier does not change what is recorded.
  auto keyCode = X11KeyTable::virtualKeyCode(event->nativeScanCode());
  if (!keyCode) return;
  auto state = static_cast<std::uint32_t>(event->nativeModifiers());
  namespace I = VoiceShortcutRecorderEventInterpreter;
  if (isModifierKey(*keyCode)) {
    // A modifier key acts as a change of flags; a held modifier's repeats are no change.
    if (event->isAutoRepeat()) return;
    handleRecordingDecision(I::modifierDecision(*keyCode, X11KeyTable::flagsAfterKeyEvent(*keyCode, state, isPress)));
  } else if (isPress) {
    handleRecordingDecision(I::keyDownDecision(*keyCode, X11KeyTable::modifierFlags(state), event->isAutoRepeat()));
  }
}

void RecorderButton::handleRecordingDecision(const VoiceShortcutRecorderInputDecision& decision) {
  using D = VoiceShortcutRecorderInputDecision;
  std::visit(Overloaded{
                 [&](const D::Shortcut& s) {
                   auto validation = s.shortcut.validation();
                   if (validation == VoicePushToTalkShortcut::Validation::valid) {
                     finishRecording(s.shortcut);
                     return;
                   }
                   if (alertSound_) alertSound_();
                   QString title = localized("Try another shortcut…");
                   setTitle(title, title);
                   if (onValidationError) onValidationError(validation);
                 },
                 [](const D::Ignore&) {},
                 [&](const D::Cancel&) { finishRecording(std::nullopt); },
                 [&](const D::RestoreDefault&) { finishRecording(VoicePushToTalkShortcut::defaultShortcut); },
             },
             decision.value);
}

void RecorderButton::finishRecording(std::optional<VoicePushToTalkShortcut> committing) {
  isRecording_ = false;
  if (onRecordingChanged) onRecordingChanged(false);
  if (!committing) {
    showDisplayName();
  } else {
    if (onCommit) onCommit(*committing);
    std::optional<std::string> label;
    if (*committing != VoicePushToTalkShortcut::defaultShortcut) label = translator_.unmodifiedLabel(committing->keyCode);
    QString title = QString::fromStdString(ShortcutDisplayNameFormatter::displayName(*committing, label));
    setTitle(title, title);
  }
  clearFocus();
}

void RecorderButton::endRecordingShowingDisplayName() {
  isRecording_ = false;
  if (onRecordingChanged) onRecordingChanged(false);
  showDisplayName();
}

void RecorderButton::setTitle(const QString& title, const QString& value) {
  setText(title);
  accessibilityValue_ = value;
  QAccessibleValueChangeEvent changed(this, value);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace kiv
