#pragma once
// The current voice result on the Dictation page (the text, the Meaning Lock panel of a
// dictation, the status line, the insert and undo hints, Copy and Clear) and the static
// privacy card. Pure values from one reading of the controller.
#include "KivVeskVoice/SessionState/VoiceMeaningLockReport.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"

#include <array>
#include <optional>
#include <string>

namespace kiv {

struct VoiceMeaningLockDecisionPresentation {
  std::string title;
  VoiceColor color = VoiceColor::accent;
  friend bool operator==(const VoiceMeaningLockDecisionPresentation&,
                         const VoiceMeaningLockDecisionPresentation&) = default;
};

// What the text pipeline did to a dictation result, as the panel shows it.
struct VoiceMeaningLockPanelModel {
  VoiceLabelModel heading;  // in the decision's colour
  VoiceMeaningLockDecisionPresentation decision;
  std::string evidence;
  // The panel is one accessibility element with this label.
  std::string accessibilityLabel;
  friend bool operator==(const VoiceMeaningLockPanelModel&, const VoiceMeaningLockPanelModel&) = default;

  static VoiceMeaningLockPanelModel make(const VoiceMeaningLockReport& report);
};

struct VoiceTranscriptCardModel {
  // Selectable by the user.
  std::string transcript;
  // Only for a dictation's final text.
  std::optional<VoiceMeaningLockPanelModel> meaningLock;
  std::optional<std::string> detailMessage;
  std::optional<VoiceLabelModel> insertHint;
  std::optional<VoiceLabelModel> undoHint;
  std::string copyTitle;
  bool copyIsEnabled = false;
  std::string clearTitle;
  bool clearIsEnabled = false;
  friend bool operator==(const VoiceTranscriptCardModel&, const VoiceTranscriptCardModel&) = default;

  static VoiceTranscriptCardModel make(const VoiceContentInputs& in);
};

// "On-device first": what is and is not recorded. It reads no state.
struct VoicePrivacyCardModel {
  VoiceLabelModel history;
  std::string chatHeading;
  std::string chatText;
  std::array<VoiceLabelModel, 3> statements;
  friend bool operator==(const VoicePrivacyCardModel&, const VoicePrivacyCardModel&) = default;

  static VoicePrivacyCardModel make();
};

namespace VoiceContentRules {

// The final text, else the live text, else the placeholder sentence.
std::string displayedTranscript(const VoiceContentInputs& in);
// A dictation's final text has a Meaning Lock panel; a spoken command's never does.
bool shouldShowMeaningLockReport(const VoiceContentInputs& in);
VoiceMeaningLockDecisionPresentation meaningLockDecisionPresentation(VoiceMeaningLockAIDecision decision);
// The parts that apply, output limit first, joined with " · "; one sentence when none does.
std::string meaningLockEvidence(const VoiceMeaningLockReport& report);

}  // namespace VoiceContentRules

}  // namespace kiv
