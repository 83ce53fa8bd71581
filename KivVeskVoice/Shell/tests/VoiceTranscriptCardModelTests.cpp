// The current voice result: the text shown, the Meaning Lock panel with its evidence and
// accessibility label, the hints, when Copy and Clear can be used, and the privacy card.
#include "KivVeskVoice/Shell/VoiceTranscriptCardModel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace R = VoiceContentRules;
using Decision = VoiceMeaningLockAIDecision;

const std::string placeholder = "Your current dictation appears here. Nothing is stored after you clear or quit.";

TEST(TranscriptCard, DisplayedTranscriptPrefersTheFinalTextThenTheLiveText) {
  struct Row {
    std::string finalText;
    std::string liveText;
    std::string shown;
  };
  for (const auto& row : std::vector<Row>{{"", "", placeholder},
                                          {"", "hello wor", "hello wor"},
                                          {"Hello world.", "hello wor", "Hello world."},
                                          {"Hello world.", "", "Hello world."}}) {
    VoiceContentInputs in;
    in.finalTranscript = row.finalText;
    in.liveTranscript = row.liveText;
    EXPECT_EQ(R::displayedTranscript(in), row.shown);
    EXPECT_EQ(VoiceTranscriptCardModel::make(in).transcript, row.shown);
  }
}

TEST(TranscriptCard, CopyAndClearEnabledRules) {
  struct Row {
    const char* name;
    std::string finalText;
    std::string liveText;
    VoiceInteractionMode mode;
    bool pendingPlan;
    bool busy;
    bool copy;
    bool clear;
  };
  using M = VoiceInteractionMode;
  const std::vector<Row> rows = {
      {"no session", "", "", M::dictation, false, false, false, false},
      {"listening with live text", "", "hello", M::dictation, false, true, false, false},
      {"live text left after a stop", "", "hello", M::dictation, false, false, false, true},
      {"final dictation", "Hello.", "", M::dictation, false, false, true, true},
      {"final dictation while busy", "Hello.", "", M::dictation, false, true, true, false},
      {"final dictation with a plan pending", "Hello.", "", M::dictation, true, false, false, true},
      {"spoken command", "turn the volume up", "", M::conductor, false, false, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VoiceContentInputs in;
    in.finalTranscript = row.finalText;
    in.liveTranscript = row.liveText;
    in.interactionMode = row.mode;
    in.hasPendingPlan = row.pendingPlan;
    in.isBusy = row.busy;
    const auto card = VoiceTranscriptCardModel::make(in);
    EXPECT_EQ(card.copyIsEnabled, row.copy);
    EXPECT_EQ(card.clearIsEnabled, row.clear);
    EXPECT_EQ(card.copyTitle, "Copy");
    EXPECT_EQ(card.clearTitle, "Clear");
  }
}

TEST(TranscriptCard, MeaningLockOnlyForADictationsFinalText) {
  VoiceContentInputs in;
  in.liveTranscript = "hello";
  EXPECT_FALSE(R::shouldShowMeaningLockReport(in));
  EXPECT_FALSE(VoiceTranscriptCardModel::make(in).meaningLock);
  in.finalTranscript = "Hello.";
  EXPECT_TRUE(R::shouldShowMeaningLockReport(in));
  EXPECT_TRUE(VoiceTranscriptCardModel::make(in).meaningLock);
  in.interactionMode = VoiceInteractionMode::conductor;
  EXPECT_FALSE(R::shouldShowMeaningLockReport(in));
  EXPECT_FALSE(VoiceTranscriptCardModel::make(in).meaningLock);
}

TEST(TranscriptCard, HintsAndTheStatusLine) {
  VoiceContentInputs in;
  auto card = VoiceTranscriptCardModel::make(in);
  EXPECT_FALSE(card.detailMessage);
  EXPECT_FALSE(card.insertHint);
  EXPECT_FALSE(card.undoHint);
  in.detailMessage = "Copied to the clipboard by your explicit request.";
  in.resultNeedsInsertion = true;
  in.canUndo = true;
  in.accessibilityPermission = VoicePermissionState::authorized;
  card = VoiceTranscriptCardModel::make(in);
  EXPECT_EQ(card.detailMessage, in.detailMessage);
  EXPECT_EQ(card.insertHint, (VoiceLabelModel{"Return to the target field, then choose Insert Result.", "keyboard",
                                              VoiceColor::accent}));
  // Without Accessibility (off, or its bus lost) Insert Result cannot work: the prompt says why.
  in.accessibilityPermission = VoicePermissionState::denied;
  EXPECT_EQ(VoiceTranscriptCardModel::make(in).insertHint,
            (VoiceLabelModel{"Accessibility permission is required to insert dictated text.",
                             "exclamationmark.triangle.fill", VoiceColor::orange}));
  EXPECT_EQ(card.undoHint,
            (VoiceLabelModel{"Keep the target field focused and press Option-Shift-Space for Exact Undo.",
                             "arrow.uturn.backward.circle", VoiceColor::accent}));
}

TEST(MeaningLock, DecisionTitlesAndColours) {
  struct Row {
    Decision decision;
    const char* title;
    VoiceColor color;
  };
  for (const auto& row : std::vector<Row>{{Decision::notUsed, "Deterministic safeguards", VoiceColor::accent},
                                          {Decision::accepted, "AI rewrite passed", VoiceColor::green},
                                          {Decision::rejected, "AI rewrite blocked", VoiceColor::orange}}) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(R::meaningLockDecisionPresentation(row.decision),
              (VoiceMeaningLockDecisionPresentation{row.title, row.color}));
    VoiceMeaningLockReport report;
    report.aiDecision = row.decision;
    const auto panel = VoiceMeaningLockPanelModel::make(report);
    EXPECT_EQ(panel.heading, (VoiceLabelModel{"Meaning Lock", "lock.shield.fill", row.color}));
  }
}

TEST(MeaningLock, EvidencePartsInOrderOrTheSingleSentence) {
  struct Row {
    const char* name;
    VoiceMeaningLockReport report;
    std::string evidence;
  };
  const std::string limit = "Replacement output exceeded the safe limit; no replacements were applied.";
  const std::vector<Row> rows = {
      {"nothing applies", {}, "Output checked; no protected tokens or replacements were present."},
      {"protected tokens and invalid rules",
       {2, 0, 1, false, Decision::notUsed},
       "Protected tokens: 2 \u00B7 Ignored invalid replacement rules: 1"},
      {"replacements only", {0, 3, 0, false, Decision::accepted}, "Explicit replacements: 3"},
      {"output limit first",
       {4, 0, 2, true, Decision::notUsed},
       limit + " \u00B7 Protected tokens: 4 \u00B7 Ignored invalid replacement rules: 2"},
      {"output limit alone", {0, 0, 0, true, Decision::rejected}, limit},
      {"everything",
       {1, 2, 3, true, Decision::rejected},
       limit +
           " \u00B7 Protected tokens: 1 \u00B7 Explicit replacements: 2 \u00B7 Ignored invalid replacement rules: 3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(R::meaningLockEvidence(row.report), row.evidence);
  }
}

TEST(MeaningLock, OneAccessibilityLabelOfTitleAndEvidence) {
  VoiceMeaningLockReport report{2, 0, 0, false, Decision::rejected};
  const auto panel = VoiceMeaningLockPanelModel::make(report);
  EXPECT_EQ(panel.decision.title, "AI rewrite blocked");
  EXPECT_EQ(panel.evidence, "Protected tokens: 2");
  EXPECT_EQ(panel.accessibilityLabel, "Meaning Lock: AI rewrite blocked. Protected tokens: 2");
}

TEST(PrivacyCard, StaticStatements) {
  const auto card = VoicePrivacyCardModel::make();
  EXPECT_EQ(card.history.systemImage, "externaldrive.badge.xmark");
  EXPECT_EQ(card.chatHeading, "AI Chat");
  EXPECT_EQ(card.statements[0].systemImage, "speaker.slash");
  EXPECT_EQ(card.statements[1].systemImage, "checkmark.shield");
  EXPECT_EQ(card.statements[2].systemImage, "hand.raised.square");
  EXPECT_EQ(card.statements[2].text, R::conductorRule());
}

}  // namespace
}  // namespace kiv
