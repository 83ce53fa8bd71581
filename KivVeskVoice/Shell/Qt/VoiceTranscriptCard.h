#pragma once
// The current voice result (selectable text, the Meaning Lock panel of a dictation, the status
// line, the insert and undo hints, Copy and Clear) and the static privacy card, drawn from
// their models.
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"
#include "KivVeskVoice/Shell/VoiceTranscriptCardModel.h"

#include <functional>

class QLabel;
class QPushButton;

namespace kiv {

class ShrinkingLabel;

// What the pipeline did to a dictation result: the heading and the decision's badge in its
// colour, the evidence below, one accessibility element for the whole panel.
class VoiceMeaningLockPanel final : public QWidget {
 public:
  explicit VoiceMeaningLockPanel(const VoiceMeaningLockPanelModel& model, QWidget* parent = nullptr);
  void render(const VoiceMeaningLockPanelModel& model);

  QLabel* heading() const { return heading_; }
  ShrinkingLabel* badge() const { return badge_; }
  QLabel* evidence() const { return evidence_; }
  VoiceColor decisionColor() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VoiceColor color_ = VoiceColor::accent;
  QLabel* heading_;
  ShrinkingLabel* badge_;
  QLabel* evidence_;
};

class VoiceTranscriptCard final : public VoicePageCard {
 public:
  struct Actions {
    std::function<void()> copy;
    std::function<void()> clear;
  };
  VoiceTranscriptCard(const VoiceTranscriptCardModel& model, Actions actions, QWidget* parent = nullptr);
  void render(const VoiceTranscriptCardModel& model);

  QLabel* transcript() const { return transcript_; }
  VoiceMeaningLockPanel* meaningLock() const { return meaningLock_; }
  QLabel* detailMessage() const { return detail_; }
  QLabel* insertHint() const { return insertHint_; }
  QLabel* undoHint() const { return undoHint_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* clearButton() const { return clear_; }

 private:
  QLabel* transcript_;
  VoiceMeaningLockPanel* meaningLock_;
  QLabel* detail_;
  QLabel* insertHint_;
  QLabel* undoHint_;
  QPushButton* copy_;
  QPushButton* clear_;
};

class VoicePrivacyCard final : public VoicePageCard {
 public:
  explicit VoicePrivacyCard(const VoicePrivacyCardModel& model, QWidget* parent = nullptr);
};

}  // namespace kiv
