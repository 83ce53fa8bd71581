#include "KivVeskVoice/Shell/VoiceImpactTexts.h"
#include "KivVeskVoice/Usage/LocalizedNumberText.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kiv {
namespace {

VoiceUsageSnapshot saved(double seconds, std::int64_t dictations = 1) { return {1, dictations, 0, 0, seconds, 0}; }

TEST(VoiceImpactTexts, SavedTimeRoundsDownToWholeMinutesInTheLocalesNarrowStyle) {
  struct Case {
    std::string locale;
    VoiceUsageSnapshot snapshot;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"en_US", VoiceUsageSnapshot{}, "\u2014"},
      // Seconds saved but no dictation recorded: nothing to show yet.
      {"en_US", saved(600, 0), "\u2014"},
      // Dictations that saved nothing show zero minutes, not the dash.
      {"en_US", saved(0), "0m"},
      {"en_US", saved(0.001), "Less than 1 min"},
      {"en_US", saved(30), "Less than 1 min"},
      {"en_US", saved(59.9), "Less than 1 min"},
      {"en_US", saved(60), "1m"},
      {"en_US", saved(119.99), "1m"},
      {"en_US", saved(1800), "30m"},
      {"en_US", saved(3599), "59m"},
      {"en_US", saved(3600), "1h 0m"},
      {"en_US", saved(3659.99), "1h 0m"},
      {"en_US", saved(7500), "2h 5m"},
      {"en_US", saved(1e12), "277,777,777h 46m"},
      {"ja_JP", saved(0), "0 \u5206"},
      {"ja_JP", saved(7500), "2 \u6642\u9593 5 \u5206"},
      {"de_DE", saved(60), "1 Min."},
      {"de_DE", saved(7500), "2 Std., 5 Min."},
      {"fr_FR", saved(3600), "1h 0min"},
      // Never seen from the store, which only holds valid totals.
      {"en_US", saved(std::numeric_limits<double>::quiet_NaN()), "\u2014"},
      {"en_US", saved(-60), "\u2014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale + " " + std::to_string(c.snapshot.estimatedSavedSeconds));
    EXPECT_EQ(VoiceImpactTexts::savedTimeText(c.snapshot, c.locale), c.expected);
  }
}

TEST(VoiceImpactTexts, LessThanAMinuteIsTranslatedAndTheDashIsNot) {
  VoiceL10n::setTable({{"Less than 1 min", "1 分未満"}, {"\u2014", "x"}});
  EXPECT_EQ(VoiceImpactTexts::savedTimeText(saved(10), "ja_JP"), "1 分未満");
  EXPECT_EQ(VoiceImpactTexts::savedTimeText(VoiceUsageSnapshot{}, "ja_JP"), "\u2014");
  VoiceL10n::setTable({});
}

TEST(VoiceImpactTexts, WordTotalsAreGroupedAsTheLocaleGroupsDigits) {
  struct Case {
    std::int64_t value;
    std::string locale, expected;
  };
  const std::vector<Case> cases = {
      {0, "en_US", "0"},
      {999, "en_US", "999"},
      {12345, "en_US", "12,345"},
      {12345, "de_DE", "12.345"},
      {12345678, "hi_IN", "1,23,45,678"},
      {12345, "fr_FR", "12\u202F345"},
      {1234, "en-US", "1,234"},
      {VoiceUsageSnapshot::kMaximumCount, "en_US", "9,000,000,000,000,000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale + " " + std::to_string(c.value));
    EXPECT_EQ(groupedIntegerText(c.value, c.locale), c.expected);
    EXPECT_EQ(VoiceImpactTexts::wordsDictatedText({1, 1, c.value, 0, 0, 0}, c.locale), c.expected);
  }
}

}  // namespace
}  // namespace kiv
