#pragma once
// The action ribbon, drawn from ConductorActionRibbonModel: the card on which one locked plan
// is reviewed. It forwards Cancel (also Escape) and Confirm to the owner's callbacks and holds
// no rule of its own: Confirm is enabled exactly when the model says so, Return confirms
// nothing, and the buttons sit side by side when they fit, else one above the other.
#include "KivVeskVoice/ConductorViews/ConductorActionRibbonModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kiv {

class AdaptiveRow;

class ConductorActionRibbon final : public QWidget {
 public:
  ConductorActionRibbon(const ConductorActionRibbonModel& model, std::function<void()> onConfirm,
                        std::function<void()> onCancel, QWidget* parent = nullptr);

  // Shows a new model. When only the expiry differs (the once-a-second redraw) the card is
  // updated in place, so a scrolled or selected text stays as the user left it.
  void render(const ConductorActionRibbonModel& model);

  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }
  // Hidden while the plan is valid.
  QLabel* expiryLabel() const { return expiry_; }
  AdaptiveRow* buttonRow() const { return buttons_; }
  // Null without a selected text.
  QPlainTextEdit* selectedText() const { return selectedText_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void showExpiry();

  ConductorActionRibbonModel model_;
  std::function<void()> onConfirm_;
  std::function<void()> onCancel_;
  QVBoxLayout* outer_;
  QWidget* content_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QLabel* expiry_ = nullptr;
  AdaptiveRow* buttons_ = nullptr;
  QPlainTextEdit* selectedText_ = nullptr;
};

}  // namespace kiv
