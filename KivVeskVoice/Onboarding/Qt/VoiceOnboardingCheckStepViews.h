#pragma once
// The permissions, first-voice trial and ready steps of the Getting Started window, with their
// row views and the speech preflight card. They draw VoiceOnboardingCheckSteps' models,
// redrawn in place on every change, and send the user's presses to the session controller or
// the window's model.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCardViews.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingCheckSteps.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kiv {

class VoiceRecognitionLanguagePicker;

// One permission: plain content once allowed; otherwise the whole row is the request's button.
class VoiceOnboardingPermissionRowView final : public QAbstractButton {
 public:
  explicit VoiceOnboardingPermissionRowView(std::function<void()> action, QWidget* parent = nullptr);
  void display(const VoiceOnboardingPermissionRow& row);
  const VoiceOnboardingPermissionRow& row() const { return row_; }
  QLabel* stateLabel() const { return state_; }
  // Null while the row is allowed.
  QLabel* actionPill() const;
  double opacity() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  VoiceOnboardingPermissionRow row_;
  QLabel* symbol_;
  QLabel* title_;
  QLabel* requirement_;
  QLabel* detail_;
  QLabel* state_;
  QLabel* pill_;
};

// The input-method helper's row: refreshed each time it comes on screen, its button decided by
// the state at the press.
class VoiceOnboardingCompatibilityRowView final : public QWidget {
 public:
  explicit VoiceOnboardingCompatibilityRowView(VoiceAppControlling& model, QWidget* parent = nullptr);
  void refresh();
  QLabel* status() const { return status_; }
  QLabel* detail() const { return detail_; }
  QPushButton* button() const { return button_; }
  // Runs the operation of the state the service has now.
  void press();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  VoiceAppControlling& model_;
  QLabel* symbol_;
  QLabel* heading_;
  QLabel* description_;
  QLabel* detail_;
  QLabel* status_;
  QPushButton* button_;
};

class VoiceOnboardingSpeechPreflightCardView final : public VoiceOnboardingBox {
 public:
  VoiceOnboardingSpeechPreflightCardView(VoiceAppControlling& model, std::function<void()> refresh,
                                         QWidget* parent = nullptr);
  void display(VoiceOnboardingModel::SpeechPreflightState state, bool isBusy);
  const VoiceOnboardingSpeechPreflightCard& card() const { return card_; }
  QLabel* headline() const { return headline_; }
  QPushButton* refreshButton() const { return refresh_; }
  // Null while the state offers no switch.
  QPushButton* switchButton() const;
  QWidget* contentBox() const { return contentBox_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VoiceAppControlling& model_;
  VoiceOnboardingSpeechPreflightCard card_;
  QLabel* headline_;
  QPushButton* refresh_;
  VoiceRecognitionLanguagePicker* picker_;
  QWidget* contentBox_;
  std::vector<QLabel*> content_;
  QPushButton* switch_;
};

class VoiceOnboardingPermissionsStepView final : public QWidget {
 public:
  VoiceOnboardingPermissionsStepView(const VoiceOnboardingWindowModel& window, VoiceAppControlling& model,
                                     QWidget* parent = nullptr);
  void refresh();
  const std::array<VoiceOnboardingPermissionRowView*, 4>& rows() const { return rows_; }
  QLabel* readiness() const { return readiness_; }
  QLabel* guidance() const { return guidance_; }
  QLabel* testBuildNotice() const { return notice_; }
  QPushButton* refreshButton() const { return refresh_; }

 private:
  const VoiceOnboardingWindowModel& window_;
  QLabel* introduction_;
  QLabel* notice_;
  std::array<VoiceOnboardingPermissionRowView*, 4> rows_{};
  QLabel* readiness_;
  QPushButton* refresh_;
  QLabel* guidance_;
};

class VoiceOnboardingTrialStepView final : public QWidget {
 public:
  VoiceOnboardingTrialStepView(VoiceOnboardingWindowModel& window, VoiceAppControlling& model,
                               QWidget* parent = nullptr);
  void refresh();

  QWidget* readinessCard() const { return readinessCard_; }
  QLabel* readinessTitle() const { return readinessTitle_; }
  QPushButton* recoveryButton() const { return recovery_; }
  VoiceOnboardingSpeechPreflightCardView* speechCard() const { return speech_; }
  QLabel* engineTitle() const { return engine_; }
  QPushButton* changeModelButton() const { return changeModel_; }
  QPlainTextEdit* testEditor() const { return editor_; }
  QWidget* editorFrame() const { return editorFrame_; }
  QLabel* status() const { return status_; }
  QWidget* resultCard() const { return resultCard_; }
  QLabel* resultText() const { return resultText_; }
  QPushButton* copyButton() const { return copy_; }
  QToolButton* compatibilityDisclosure() const { return disclosure_; }
  VoiceOnboardingCompatibilityRowView* compatibilityRow() const { return compatibility_; }

 private:
  VoiceOnboardingWindowModel& window_;
  VoiceAppControlling& model_;
  QWidget* readinessCard_;
  QLabel* readinessTitle_;
  QPushButton* recovery_;
  VoiceOnboardingSpeechPreflightCardView* speech_;
  QLabel* engine_;
  QPushButton* changeModel_;
  QLabel* instruction_;
  QLabel* example_;
  QWidget* editorFrame_;
  QPlainTextEdit* editor_;
  QLabel* status_;
  QWidget* resultCard_;
  QLabel* resultText_;
  QPushButton* copy_;
  QToolButton* disclosure_;
  VoiceOnboardingCompatibilityRowView* compatibility_;
};

class VoiceOnboardingReadyStepView final : public QWidget {
 public:
  VoiceOnboardingReadyStepView(const VoiceOnboardingWindowModel& window, QWidget* parent = nullptr);
  void refresh();
  QLabel* summary() const { return summary_; }
  VoiceOnboardingModeCardView* conductorCard() const { return conductorCard_; }

 private:
  const VoiceOnboardingWindowModel& window_;
  QLabel* summary_;
  VoiceOnboardingModeCardView* dictationCard_;
  VoiceOnboardingModeCardView* conductorCard_;
};

}  // namespace kiv
