#pragma once
// The content of the Getting Started window: a header with the brand mark, the step's title
// and counter and a progress bar; the step's content (in a scroll area, except the models step,
// whose Local AI pane fills the area itself); a footer with Back, Skip and Next, or "Start
// using KivVoice" at the last step. Every rule comes from VoiceOnboardingWindowModel; this
// widget draws it, forwards the clicks and Return, and moves the focus where the model says.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/HotKeysInsertion/InProcessTextTarget.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"
#include "common/Executor.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kiv {

class VoiceOnboardingView final : public QWidget {
 public:
  struct Context {
    VoiceAppControlling& model;
    VoiceOnboardingModel& onboarding;
    // The main actor, which runs the deferred focus changes.
    Executor& executor;
    // Holds the completion preference.
    PreferencesStore& defaults;
    // Closes the window "onboarding".
    std::function<void()> dismiss;
  };

  explicit VoiceOnboardingView(Context context, QWidget* parent = nullptr);
  ~VoiceOnboardingView() override;

  // One reading of what the window looks at.
  static VoiceOnboardingInputs inputsOf(const VoiceAppControlling& model);

  VoiceOnboardingWindowModel& windowModel() const { return *window_; }

  QLabel* stepTitle() const { return stepTitle_; }
  QLabel* stepCounter() const { return stepCounter_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* skipButton() const { return skip_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* startButton() const { return start_; }
  // The step's content, and the scroll area around it (none at the models step).
  QWidget* content() const { return content_; }
  QScrollArea* scrollArea() const { return scrollArea_; }
  // The element a focus target names at the current step; null when the step has none.
  QWidget* focusElement(VoiceOnboardingFocusTarget target) const;
  // Every focus move so far, in order.
  const std::vector<VoiceOnboardingFocusTarget>& focusHistory() const { return focusHistory_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();
  void showStep(VoiceOnboardingModel::Step step);
  QWidget* makeStepContent(VoiceOnboardingModel::Step step);
  void moveFocus(VoiceOnboardingFocusTarget target);
  // The test editor is the dictation target of this process exactly while the window shows the
  // trial step; anything else withdraws it.
  void registerTestEditor(bool shown);

  Context context_;
  std::unique_ptr<VoiceOnboardingWindowModel> window_;
  Connection modelObserver_;
  Connection windowObserver_;
  QLabel* stepTitle_;
  QLabel* stepCounter_;
  QProgressBar* progress_;
  QVBoxLayout* contentSlot_;
  QWidget* contentArea_ = nullptr;
  QWidget* content_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  std::optional<VoiceOnboardingModel::Step> shownStep_;
  QPushButton* back_;
  QPushButton* skip_;
  QPushButton* next_;
  QPushButton* start_;
  std::vector<VoiceOnboardingFocusTarget> focusHistory_;
  std::unique_ptr<InProcessTextTarget> testEditorTarget_;
  InProcessTextTargets::Registration testEditorRegistration_;
};

}  // namespace kiv
