#pragma once
// The cards that open the Dictation and Conductor pages, drawn from their models. Their buttons
// call the actions the content view passes in; only the hold-key tiles start or stop anything.
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"
#include "KivVeskVoice/Shell/VoiceDictationCardModel.h"

#include <array>
#include <functional>

class QLabel;
class QPushButton;

namespace kiv {

class VoiceShortcutControl;

class VoiceDictationCard final : public VoicePageCard {
 public:
  struct Actions {
    std::function<void()> dictation;
    std::function<void()> compatibility;
    std::function<void()> guidedSetup;
  };
  VoiceDictationCard(const VoiceDictationCardModel& model, Actions actions, QWidget* parent = nullptr);
  void render(const VoiceDictationCardModel& model);

  VoiceShortcutControl* shortcutControl() const { return tile_; }
  QLabel* directInsertionStatus() const { return status_; }

 private:
  VoiceShortcutControl* tile_;
  QLabel* status_;
};

class VoiceConductorCard final : public VoicePageCard {
 public:
  struct Actions {
    std::function<void()> conductor;
    std::function<void()> registerActions;
    std::function<void()> openActionReview;
  };
  VoiceConductorCard(const VoiceConductorCardModel& model, Actions actions, QWidget* parent = nullptr);
  void render(const VoiceConductorCardModel& model);

  VoiceShortcutControl* shortcutControl() const { return tile_; }
  const std::array<VoiceMetricTile*, 2>& metrics() const { return metrics_; }
  QPushButton* openActionReviewButton() const { return review_; }

 private:
  VoiceShortcutControl* tile_;
  std::array<VoiceMetricTile*, 2> metrics_{};
  QPushButton* review_;
};

}  // namespace kiv
