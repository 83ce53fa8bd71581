#pragma once
// The last three steps of Getting Started as the widgets draw them: the permissions step (four
// rows, the readiness line, the guidance for a pane this desktop cannot open), the first-voice
// trial (the warning card, the speech preflight card, the test field, the status line and the
// result card) and the ready step.
#include "KivVeskVoice/Onboarding/VoiceOnboardingCards.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingModel.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingRows.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct VoiceOnboardingPermissionsStep {
  std::string introduction;
  // Only in a build signed for local testing.
  std::optional<VoiceLabelModel> testBuildNotice;
  std::array<VoiceOnboardingPermissionRow, 4> rows;
  // Green check when the permissions are ready, else the orange arrow.
  VoiceLabelModel readiness;
  std::string refreshTitle;
  // What to do here for the last request whose System Settings pane this desktop lacks.
  std::optional<std::string> guidance;
  std::string trustCallout;
  friend bool operator==(const VoiceOnboardingPermissionsStep&, const VoiceOnboardingPermissionsStep&) = default;

  static VoiceOnboardingPermissionsStep make(const VoiceOnboardingInputs& inputs);
};

struct VoiceOnboardingSpeechPreflightCard {
  using State = VoiceOnboardingModel::SpeechPreflightState;
  struct Button {
    std::string title;
    // The value the press writes to `onDeviceOnly`.
    bool onDeviceOnly = true;
    bool isProminent = false;
    bool isEnabled = true;
    friend bool operator==(const Button&, const Button&) = default;
  };

  // The headline; its colour is also the border's.
  VoiceLabelModel headline;
  std::string refreshTitle;
  // Caption lines under the language picker, in order (the privacy paragraph last, if any).
  std::vector<std::string> content;
  std::optional<Button> button;
  std::string accessibilityLabel;
  friend bool operator==(const VoiceOnboardingSpeechPreflightCard&, const VoiceOnboardingSpeechPreflightCard&) = default;

  static VoiceOnboardingSpeechPreflightCard make(State state, bool isBusy);
  static std::string appleSpeechPrivacyText();
};

struct VoiceOnboardingTrialStep {
  struct ReadinessCard {
    VoiceLabelModel title;
    std::string actionTitle;
    bool isActionEnabled = true;
    friend bool operator==(const ReadinessCard&, const ReadinessCard&) = default;
  };
  struct ResultCard {
    std::string detail;
    // "Copy Result", only while a result awaits insertion.
    std::optional<std::string> copyTitle;
    friend bool operator==(const ResultCard&, const ResultCard&) = default;
  };

  std::optional<ReadinessCard> readinessCard;
  VoiceOnboardingModel::SpeechPreflightState preflightState = VoiceOnboardingModel::SpeechPreflightState::onDeviceReady;
  std::string engineTitle;
  std::string changeModelTitle;
  bool isChangeModelEnabled = true;
  std::string instruction;
  VoiceLabelModel example;
  std::string editorAccessibilityLabel;
  // Only while the test text is empty.
  std::optional<std::string> placeholder;
  // Green while the field holds text, else the faint primary line.
  bool editorBorderIsGreen = false;
  VoiceLabelModel status;
  // Screen readers hear the success as selected.
  bool statusIsSelected = false;
  std::optional<ResultCard> resultCard;
  std::string trustCallout;
  std::string compatibilityHelpTitle;
  friend bool operator==(const VoiceOnboardingTrialStep&, const VoiceOnboardingTrialStep&) = default;

  static VoiceOnboardingTrialStep make(const VoiceOnboardingInputs& inputs, const std::string& testText,
                                       bool didCompleteFirstVoiceInput);
  // The status line, first match.
  static VoiceLabelModel firstVoiceTrialStatus(const VoiceSessionState& state, bool resultNeedsInsertion,
                                               bool didCompleteFirstVoiceInput);
  // Only with a detail, an incomplete trial and a session that is not idle.
  static std::optional<ResultCard> resultCardFor(const std::string& detailMessage, bool didCompleteFirstVoiceInput,
                                                 const VoiceSessionState& state, bool resultNeedsInsertion);
};

struct VoiceOnboardingReadyStep {
  std::string heroTitle;
  std::string summary;
  VoiceOnboardingModeCard dictationCard;
  VoiceOnboardingModeCard conductorCard;
  std::string menuBarTitle;
  std::string menuBarDetail;
  std::string menuBarSymbol;
  friend bool operator==(const VoiceOnboardingReadyStep&, const VoiceOnboardingReadyStep&) = default;

  static std::string readySummary(bool effectiveSpeechIsLocal);
  static VoiceOnboardingReadyStep make(const VoiceOnboardingInputs& inputs);
};

}  // namespace kiv
