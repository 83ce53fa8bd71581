#pragma once
// The main window's Conductor card, drawn from ConductorStatusCardModel inside a VoiceCard: a
// pending plan with "Review Action" and "Cancel", else the latest receipt with "View Receipt",
// else nothing. It follows the controller's changes itself; it has no timer.
#include "KivVeskVoice/ConductorViews/ConductorStatusCardModel.h"
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "common/Signal.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kiv {

class VoiceCardView;

class ConductorStatusCard final : public QWidget {
 public:
  // `openReviewWindow` opens the "conductor-review" scene directly: no application in front is
  // remembered, so no focus comes back when it closes.
  ConductorStatusCard(VoiceAppControlling& model, std::function<void()> openReviewWindow, QWidget* parent = nullptr);

  const ConductorStatusCardModel& cardModel() const { return card_; }
  // Null unless the matching state is shown.
  VoiceCardView* card() const { return view_; }
  QPushButton* reviewButton() const { return review_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* viewReceiptButton() const { return viewReceipt_; }
  QLabel* headline() const { return headline_; }
  QLabel* detail() const { return detail_; }

 private:
  void refresh();
  void build();

  VoiceAppControlling& model_;
  std::function<void()> openReviewWindow_;
  ConductorStatusCardModel card_;
  Connection observer_;
  QVBoxLayout* outer_;
  VoiceCardView* view_ = nullptr;
  QPushButton* review_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* viewReceipt_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* detail_ = nullptr;
};

}  // namespace kiv
