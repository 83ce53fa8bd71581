#include "KivVeskVoice/Shell/VoiceTranscriptCardModel.h"

#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"

#include "textcore/VoiceL10n.h"

#include <cstdint>
#include <vector>

namespace kiv {

std::string VoiceContentRules::displayedTranscript(const VoiceContentInputs& in) {
  if (!in.finalTranscript.empty()) return in.finalTranscript;
  if (!in.liveTranscript.empty()) return in.liveTranscript;
  return VoiceL10n::format("Your current dictation appears here. Nothing is stored after you clear or quit.");
}

bool VoiceContentRules::shouldShowMeaningLockReport(const VoiceContentInputs& in) {
  return !in.finalTranscript.empty() && in.interactionMode == VoiceInteractionMode::dictation;
}

VoiceMeaningLockDecisionPresentation VoiceContentRules::meaningLockDecisionPresentation(
    VoiceMeaningLockAIDecision decision) {
  switch (decision) {
    case VoiceMeaningLockAIDecision::notUsed:
      return {VoiceL10n::format("Deterministic safeguards"), VoiceColor::accent};
    case VoiceMeaningLockAIDecision::accepted:
      return {VoiceL10n::format("AI rewrite passed"), VoiceColor::green};
    case VoiceMeaningLockAIDecision::rejected:
      return {VoiceL10n::format("AI rewrite blocked"), VoiceColor::orange};
  }
  return {};
}

std::string VoiceContentRules::meaningLockEvidence(const VoiceMeaningLockReport& report) {
  std::vector<std::string> parts;
  if (report.wasRejectedForOutputLimit) {
    parts.push_back(VoiceL10n::format("Replacement output exceeded the safe limit; no replacements were applied."));
  }
  const auto count = [](int n) { return static_cast<std::int64_t>(n); };
  if (report.protectedTokenCount > 0) {
    parts.push_back(VoiceL10n::format("Protected tokens: %d", count(report.protectedTokenCount)));
  }
  if (report.replacementCount > 0) {
    parts.push_back(VoiceL10n::format("Explicit replacements: %d", count(report.replacementCount)));
  }
  if (report.invalidReplacementRuleCount > 0) {
    parts.push_back(
        VoiceL10n::format("Ignored invalid replacement rules: %d", count(report.invalidReplacementRuleCount)));
  }
  if (parts.empty()) return VoiceL10n::format("Output checked; no protected tokens or replacements were present.");
  std::string joined = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) joined += " \u00B7 " + parts[i];
  return joined;
}

VoiceMeaningLockPanelModel VoiceMeaningLockPanelModel::make(const VoiceMeaningLockReport& report) {
  namespace R = VoiceContentRules;
  VoiceMeaningLockPanelModel m;
  m.decision = R::meaningLockDecisionPresentation(report.aiDecision);
  m.heading = {VoiceL10n::format("Meaning Lock"), "lock.shield.fill", m.decision.color};
  m.evidence = R::meaningLockEvidence(report);
  m.accessibilityLabel = VoiceL10n::format("Meaning Lock: %@. %@", m.decision.title, m.evidence);
  return m;
}

VoiceTranscriptCardModel VoiceTranscriptCardModel::make(const VoiceContentInputs& in) {
  namespace R = VoiceContentRules;
  VoiceTranscriptCardModel m;
  m.transcript = R::displayedTranscript(in);
  if (R::shouldShowMeaningLockReport(in)) m.meaningLock = VoiceMeaningLockPanelModel::make(in.meaningLockReport);
  if (!in.detailMessage.empty()) m.detailMessage = in.detailMessage;
  if (in.resultNeedsInsertion) {
    m.insertHint = VoiceHeroCardModel::insertionUnavailablePrompt(in).value_or(VoiceLabelModel{
        VoiceL10n::format("Return to the target field, then choose %@.", VoiceL10n::format("Insert Result")),
        "keyboard", VoiceColor::accent});
  }
  if (in.canUndo) {
    m.undoHint =
        VoiceLabelModel{VoiceL10n::format("Keep the target field focused and press Option-Shift-Space for Exact Undo."),
                        "arrow.uturn.backward.circle", VoiceColor::accent};
  }
  m.copyTitle = VoiceL10n::format("Copy");
  m.copyIsEnabled =
      !in.finalTranscript.empty() && in.interactionMode == VoiceInteractionMode::dictation && !in.hasPendingPlan;
  m.clearTitle = VoiceL10n::format("Clear");
  m.clearIsEnabled = !in.isBusy && !(in.finalTranscript.empty() && in.liveTranscript.empty());
  return m;
}

VoicePrivacyCardModel VoicePrivacyCardModel::make() {
  const auto secondary = VoiceColor::secondary;
  return {
      {VoiceL10n::format("Ordinary dictation is not automatically saved to history or diagnostic logs."),
       "externaldrive.badge.xmark", secondary},
      VoiceL10n::format("AI Chat"),
      VoiceL10n::format("Only messages you send here are saved, encrypted on this Mac. Dictation and Conductor are "
                        "not automatically recorded."),
      {{
          {VoiceL10n::format("KivVoice never captures system playback audio."), "speaker.slash", secondary},
          {VoiceL10n::format("Polished output is untrusted and passes Meaning Lock before automatic insertion."),
           "checkmark.shield", secondary},
          {VoiceContentRules::conductorRule(), "hand.raised.square", secondary},
      }},
  };
}

}  // namespace kiv
