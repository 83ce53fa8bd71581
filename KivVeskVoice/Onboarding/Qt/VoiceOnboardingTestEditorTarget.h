#pragma once
// Getting Started's test editor as the insertion service writes into it: the one field of this
// application that a dictation may reach, registered by the window only while the trial is
// shown. Positions are the editor's own cursor positions, which count UTF-16 units of its plain
// text.
#include "KivVeskVoice/HotKeysInsertion/InProcessTextTarget.h"

class QPlainTextEdit;

namespace kiv {

class VoiceOnboardingTestEditorTarget final : public InProcessTextTarget {
 public:
  // The editor must outlive this target.
  explicit VoiceOnboardingTestEditorTarget(QPlainTextEdit& editor) : editor_(editor) {}

  bool hasKeyboardFocus() const override;
  std::string text() const override;
  AccessibilityRange selection() const override;
  std::optional<std::string> string(AccessibilityRange range) const override;
  void select(AccessibilityRange range) override;
  void replaceSelection(const std::string& text) override;

 private:
  QPlainTextEdit& editor_;
};

}  // namespace kiv
