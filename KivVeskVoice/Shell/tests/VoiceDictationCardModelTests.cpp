// The Dictation and Conductor cards: the status line by Accessibility, the hold-key tiles they
// share with the overview, the metric tiles and the Conductor card's button row.
#include "KivVeskVoice/Shell/VoiceDictationCardModel.h"
#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(DictationCard, DirectInsertionStatusFollowsAccessibility) {
  VoiceContentInputs in;
  for (auto state : {VoicePermissionState::notDetermined, VoicePermissionState::denied}) {
    in.accessibilityPermission = state;
    const auto status = VoiceDictationCardModel::make(in).directInsertionStatus;
    EXPECT_EQ(status.systemImage, "exclamationmark.triangle.fill");
    EXPECT_EQ(status.color, VoiceColor::orange);
  }
  in.accessibilityPermission = VoicePermissionState::authorized;
  const auto card = VoiceDictationCardModel::make(in);
  EXPECT_EQ(card.directInsertionStatus.systemImage, "checkmark.shield.fill");
  EXPECT_EQ(card.directInsertionStatus.color, VoiceColor::green);
  // The tile is the overview's.
  EXPECT_EQ(card.shortcutControl, VoiceHeroCardModel::make(in).dictationTile);
  EXPECT_EQ(card.compatibilityButton.text, "Shortcut & app compatibility");
  EXPECT_EQ(card.guidedSetupButton.text, "Try the guided setup");
}

TEST(ConductorCard, OpenActionReviewOnlyWithAPlanOrAReceipt) {
  struct Row {
    bool pendingPlan;
    bool receipt;
    bool shows;
  };
  for (const auto& row :
       std::vector<Row>{{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}}) {
    SCOPED_TRACE(std::to_string(row.pendingPlan) + std::to_string(row.receipt));
    VoiceContentInputs in;
    in.hasPendingPlan = row.pendingPlan;
    in.hasLatestReceipt = row.receipt;
    const auto card = VoiceConductorCardModel::make(in);
    EXPECT_EQ(card.showsOpenActionReview, row.shows);
    EXPECT_EQ(card.registerButton.text, "View & register actions");
    EXPECT_EQ(card.openActionReviewButton,
              (VoiceLabelModel{"Open Action Review", "checkmark.shield", VoiceColor::accent}));
  }
}

TEST(ConductorCard, MetricTilesAndTheRuleSaidTwice) {
  VoiceContentInputs in;
  in.builtInActionCount = 24;
  in.voiceRoutineCount = 0;
  in.localeIdentifier = "en_US";
  auto card = VoiceConductorCardModel::make(in);
  EXPECT_EQ(card.metrics[0], (VoiceMetricTileModel{"Built-in actions", "24", "app.badge.checkmark"}));
  EXPECT_EQ(card.metrics[1], (VoiceMetricTileModel{"Voice Routines", "0", "arrow.triangle.branch"}));
  EXPECT_EQ(card.description, card.safetyNote.text);
  EXPECT_EQ(card.safetyNote.systemImage, "checkmark.shield");
  EXPECT_EQ(card.examples,
            "\u201CTurn the volume up\u201D \u00B7 \u201CMute the sound\u201D \u00B7 \u201CAdd a meeting to "
            "tomorrow\u2019s calendar\u201D");
  EXPECT_EQ(card.shortcutControl, VoiceHeroCardModel::make(in).conductorTile);
}

TEST(ConductorMetric, TheValueIsALocaleGroupedInteger) {
  struct Row {
    const char* locale;
    std::int64_t value;
    const char* text;
  };
  for (const auto& row : std::vector<Row>{{"en_US", 1234, "1,234"},
                                          {"en_US", 0, "0"},
                                          {"de_DE", 1234567, "1.234.567"},
                                          {"fr_FR", 1234, "1\u202F234"},
                                          {"hi_IN", 12345678, "1,23,45,678"}}) {
    SCOPED_TRACE(row.locale);
    EXPECT_EQ(
        VoiceContentRules::conductorMetric("Voice Routines", row.value, "arrow.triangle.branch", row.locale).value,
        row.text);
  }
}

}  // namespace
}  // namespace kiv
