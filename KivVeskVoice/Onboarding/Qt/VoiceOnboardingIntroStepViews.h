#pragma once
// The welcome and shortcut steps of the Getting Started window. Each draws its step's texts
// from the window's model and is redrawn in place when the model changes; the shortcut step
// holds the dictation shortcut recorder and sends what it records to the session controller.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/HotKeysInsertion/Views/VoiceShortcutRecorder.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingIntroSteps.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace kiv {

class AdaptiveRow;
class RecorderButton;
class VoiceOnboardingGestureFlowView;
class VoiceOnboardingModeCardView;
class VoiceOnboardingTrustCalloutView;

class VoiceOnboardingWelcomeStepView final : public QWidget {
 public:
  VoiceOnboardingWelcomeStepView(const VoiceOnboardingWindowModel& window, QWidget* parent = nullptr);
  void refresh();

  QLabel* introduction() const { return introduction_; }
  VoiceOnboardingGestureFlowView* gestureFlow() const { return flow_; }
  VoiceOnboardingTrustCalloutView* trustCallout() const { return trust_; }

 private:
  const VoiceOnboardingWindowModel& window_;
  QLabel* introduction_;
  VoiceOnboardingGestureFlowView* flow_;
  VoiceOnboardingTrustCalloutView* trust_;
  std::string flowShortcut_;
};

class VoiceOnboardingShortcutStepView final : public QWidget {
 public:
  VoiceOnboardingShortcutStepView(VoiceOnboardingWindowModel& window, VoiceAppControlling& model,
                                  QWidget* parent = nullptr);
  ~VoiceOnboardingShortcutStepView() override;
  void refresh();

  AdaptiveRow* modeCards() const { return cards_; }
  VoiceOnboardingModeCardView* conductorCard() const { return conductorCard_; }
  QToolButton* disclosure() const { return disclosure_; }
  QWidget* options() const { return options_; }
  RecorderButton* recorder() const { return recorder_; }
  // The screen-reader target of the shortcut recovery.
  QLabel* status() const { return status_; }
  QLabel* message() const { return message_; }
  QLabel* desktopKeysNote() const { return desktopKeys_; }

 private:
  VoiceShortcutRecorder recorderDescription() const;

  VoiceOnboardingWindowModel& window_;
  VoiceAppControlling& model_;
  TISKeyboardLayoutTranslator translator_;
  QLabel* introduction_;
  AdaptiveRow* cards_;
  VoiceOnboardingModeCardView* dictationCard_;
  VoiceOnboardingModeCardView* conductorCard_;
  QToolButton* disclosure_;
  QWidget* options_;
  RecorderButton* recorder_;
  QLabel* status_;
  QLabel* message_;
  QLabel* desktopKeys_;
};

}  // namespace kiv
