#pragma once
// The tile of one hold shortcut on the overview: the mode's name with its symbol, the
// shortcut's name as a key cap, whether it is registered, one prominent button and an
// instruction line. It only shows the shortcut; it neither captures nor changes keys.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kiv {

class VoiceShortcutControl final : public QWidget {
 public:
  VoiceShortcutControl(VoiceShortcutControlValues values, std::function<void()> action, QWidget* parent = nullptr);

  // Shows new values in place.
  void setValues(const VoiceShortcutControlValues& values);
  const VoiceShortcutControlValues& values() const { return values_; }
  QPushButton* button() const { return button_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VoiceShortcutControlValues values_;
  QLabel* title_;
  QLabel* keyCap_;
  QLabel* readiness_;
  QPushButton* button_;
  QLabel* instruction_;
};

}  // namespace kiv
