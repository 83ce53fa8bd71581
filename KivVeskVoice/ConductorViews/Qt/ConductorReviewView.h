#pragma once
// The Action Review window: a plain top-level window (no dialog, so Return has no default
// button to press and Escape does not close without cancelling) that draws its model's state
// in a scroll area: the action ribbon, the receipt card or the empty state. It raises itself
// when shown and reports each disappearance to its model, which tells the controller once.
#include "KivVeskVoice/ConductorViews/ConductorReviewWindowModel.h"

#include <QWidget>

#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace kiv {

class ConductorActionRibbon;
class ConductorReceiptView;

class ConductorReviewView final : public QWidget {
 public:
  struct Context {
    VoiceAppControlling& model;
    Executor& executor;
    // The wall clock the ribbon's expiry is judged by.
    ConductorReviewWindowModel::WallClock now;
    // The user's zone for the receipt's time and the event dates.
    std::string timeZoneIdentifier;
  };
  static constexpr int minimumContentWidth = 620;
  static constexpr int minimumContentHeight = 460;

  explicit ConductorReviewView(Context context, QWidget* parent = nullptr);
  ~ConductorReviewView() override;

  ConductorReviewWindowModel& windowModel() { return *model_; }
  // Null unless that state is shown.
  ConductorActionRibbon* ribbon() const { return ribbon_; }
  ConductorReceiptView* receipt() const { return receipt_; }
  QWidget* emptyState() const { return empty_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();

  Context context_;
  std::unique_ptr<ConductorReviewWindowModel> model_;
  Connection observer_;
  QScrollArea* scroll_;
  QVBoxLayout* stack_;
  QWidget* shown_ = nullptr;
  ConductorActionRibbon* ribbon_ = nullptr;
  ConductorReceiptView* receipt_ = nullptr;
  QWidget* empty_ = nullptr;
};

}  // namespace kiv
