#pragma once
// The Getting Started window's small pictures: a box on the window's material or a tint, the
// gesture flow with its three stages (a row when it fits the width, else a column, in the same
// order), the card of one interaction mode with its key cap, and the green privacy note. They
// draw only what they are given.
#include "KivVeskVoice/Onboarding/VoiceOnboardingCards.h"

#include <QColor>
#include <QWidget>

#include <vector>

class QBoxLayout;
class QFrame;
class QLabel;

namespace kiv {

// A faint horizontal rule.
QFrame* voiceOnboardingDivider(QWidget* parent);

// A rounded box filled with the window's regular material, or with the given colour.
class VoiceOnboardingBox : public QWidget {
 public:
  VoiceOnboardingBox(double radius, QWidget* parent = nullptr);
  void setFill(QColor fill) { fill_ = fill; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  QColor fill_;
};

class VoiceOnboardingFlowStageView final : public VoiceOnboardingBox {
 public:
  VoiceOnboardingFlowStageView(const VoiceOnboardingFlowStage& stage, QWidget* parent = nullptr);
  QLabel* title() const { return title_; }
  // The width the title takes on one line, padding included.
  int idealWidth() const;

 private:
  QLabel* title_;
};

class VoiceOnboardingGestureFlowView final : public QWidget {
 public:
  explicit VoiceOnboardingGestureFlowView(const std::string& shortcut, QWidget* parent = nullptr);

  bool isRow() const { return isRow_; }
  const std::vector<VoiceOnboardingFlowStageView*>& stages() const { return stages_; }
  const std::vector<QLabel*>& chevrons() const { return chevrons_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool row);

  bool isRow_ = true;
  QBoxLayout* layout_;
  std::vector<VoiceOnboardingFlowStageView*> stages_;
  std::vector<QLabel*> chevrons_;
};

class VoiceOnboardingModeCardView final : public VoiceOnboardingBox {
 public:
  VoiceOnboardingModeCardView(const VoiceOnboardingModeCard& card, QWidget* parent = nullptr);
  void display(const VoiceOnboardingModeCard& card);
  QLabel* keyCap() const { return keyCap_; }
  QLabel* detail() const { return detail_; }

 private:
  QLabel* symbol_;
  QLabel* title_;
  QLabel* keyCap_;
  QLabel* detail_;
};

class VoiceOnboardingTrustCalloutView final : public VoiceOnboardingBox {
 public:
  explicit VoiceOnboardingTrustCalloutView(const std::string& text, QWidget* parent = nullptr);
  void setText(const std::string& text);
  QLabel* label() const { return label_; }

 private:
  QLabel* label_;
};

}  // namespace kiv
