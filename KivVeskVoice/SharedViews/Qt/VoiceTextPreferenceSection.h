#pragma once
// The card that edits one multi-line text preference: heading with symbol and badge, a
// sentence, a monospaced editor with an example while the text is empty, and a footer with the
// limit and the count of Unicode scalars. It holds no value of its own: every edit goes to the
// owner, and the owner's value comes back through `render`, which puts it into the editor when
// the owner kept another text.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/SharedViews/VoiceTextPreferenceSectionModel.h"

#include <QFrame>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QPlainTextEdit;

namespace kiv {

class VoiceTextPreferenceSection final : public QFrame {
 public:
  using EditHandler = std::function<void(std::string text)>;

  VoiceTextPreferenceSection(VoiceTextPreferenceSectionValues values, VoiceColor accent, EditHandler onEdit,
                             QWidget* parent = nullptr);

  // The owner's current value and lock.
  void render(std::string_view text, bool isDisabled);

  QPlainTextEdit* editor() const { return editor_; }
  QLabel* placeholder() const { return placeholder_; }
  QLabel* counter() const { return counter_; }
  QWidget* editorBox() const { return box_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void edited();

  VoiceTextPreferenceSectionValues values_;
  VoiceColor accent_;
  EditHandler onEdit_;
  QWidget* box_;
  QPlainTextEdit* editor_;
  QLabel* placeholder_;
  QLabel* counter_;
  bool rendering_ = false;
};

}  // namespace kiv
