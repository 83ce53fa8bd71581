#include "KivVeskVoice/Usage/VoiceUsageEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kiv {
namespace {

using Measurement = VoiceUsageEstimator::TextMeasurement;

TEST(VoiceUsageEstimator, MeasuresWordsAndCharactersThatHoldLettersDigitsOrCJK) {
  struct Case {
    std::string name, text, locale;
    Measurement expected;  // words, characters, CJK characters, words without CJK
  };
  const std::vector<Case> cases = {
      {"two English words", "Hello world", "en_US", {2, 10, 0, 2}},
      {"punctuation and spaces are not counted", "  Hello, world!\n", "en_US", {2, 10, 0, 2}},
      {"punctuation only", "!!! ... \u2014 ?", "en_US", {0, 0, 0, 0}},
      {"empty", "", "en_US", {0, 0, 0, 0}},
      {"digits only", "2024 10 30", "en_US", {3, 8, 0, 3}},
      {"a time and a contraction", "It's 10:30", "en_US", {3, 7, 0, 3}},
      // A combining accent belongs to its letter's character.
      {"decomposed accents", "e\u0301te\u0301", "fr_FR", {1, 3, 0, 1}},
      {"emoji are not letters", "ok \U0001F44D\U0001F3FD \U0001F1EF\U0001F1F5", "en_US", {1, 2, 0, 1}},
      {"Korean words with spaces", "\uC548\uB155\uD558\uC138\uC694 \uC138\uACC4", "ko_KR", {2, 7, 7, 0}},
      {"half-width katakana", "\uFF76\uFF80\uFF76\uFF85", "ja_JP", {1, 4, 4, 0}},
      {"an ideograph beyond the BMP", "\U00020B9F", "ja_JP", {1, 1, 1, 0}},
      {"no locale uses the root rules", "Hello world", "", {2, 10, 0, 2}},
      {"a dashed identifier", "Hello world", "en-US", {2, 10, 0, 2}},
      {"an unknown language", "Hello world", "zz", {2, 10, 0, 2}},
      // The replacement character of a repaired byte is a symbol and splits the word.
      {"invalid UTF-8 is repaired", "abc\xff" "def", "en_US", {2, 6, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VoiceUsageEstimator::measurement(c.text, c.locale), c.expected);
  }
}

TEST(VoiceUsageEstimator, CountsJapaneseWithoutSpacesByCharacterAndByTheWordBreaker) {
  // 10 kana and kanji, one full-width full stop.
  const auto m = VoiceUsageEstimator::measurement("今日は会議があります。", "ja_JP");
  EXPECT_EQ(m.characterCount, 10);
  EXPECT_EQ(m.cjkCharacterCount, 10);
  EXPECT_EQ(m.nonCJKWordCount, 0);
  // The dictionary segmentation is ICU's; it splits the sentence, never per character.
  EXPECT_GT(m.wordCount, 2);
  EXPECT_LT(m.wordCount, 10);

  const auto mixed = VoiceUsageEstimator::measurement("Meeting at 3 今日は会議", "ja_JP");
  EXPECT_EQ(mixed.characterCount, 10 + 5);
  EXPECT_EQ(mixed.cjkCharacterCount, 5);
  EXPECT_EQ(mixed.nonCJKWordCount, 3);
  EXPECT_GT(mixed.wordCount, 3);
}

TEST(VoiceUsageEstimator, MakesNoSampleWhenTheDeliveredTextHasNothingToCount) {
  const Uuid id = Uuid::random();
  EXPECT_EQ(VoiceUsageEstimator::makeSample(id, "", "hello there", "en_US", 3), std::nullopt);
  EXPECT_EQ(VoiceUsageEstimator::makeSample(id, " ... !? ", "hello there", "en_US", 3), std::nullopt);
  EXPECT_EQ(VoiceUsageEstimator::makeSample(id, "\U0001F44D", "thumbs up", "en_US", 3), std::nullopt);
}

TEST(VoiceUsageEstimator, EstimatesTypingFromTheSmallerOfTheDeliveredAndSpokenCounts) {
  struct Case {
    std::string name, delivered, spoken, locale;
    std::int64_t words, characters;
    double typingSeconds;
  };
  const std::vector<Case> cases = {
      // 5 words at 50 a minute.
      {"English", "Send the report by Friday.", "send the report by friday", "en_US", 5, 21, 6},
      // A rewrite that grew: the user only spoke 3 of the words.
      {"spoken shorter", "Please send the report by Friday.", "send report Friday", "en_US", 6, 27, 3.6},
      // Delivered shorter than spoken: the delivered text bounds the estimate.
      {"delivered shorter", "Yes.", "um yes I think so", "en_US", 1, 3, 1.2},
      // 10 characters at 120 a minute; the Japanese words add nothing.
      {"Japanese without spaces", "今日は会議があります。", "今日は会議があります", "ja_JP", -1, 10, 5},
      {"mixed", "Deploy v2 今日", "deploy v2 今日", "ja_JP", -1, 10, 2 * 1.2 + 2 * 0.5},
      {"digits only", "2024", "2024", "en_US", 1, 4, 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid id = Uuid::random();
    const auto s = VoiceUsageEstimator::makeSample(id, c.delivered, c.spoken, c.locale, 2);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->sessionID, id);
    const auto delivered = VoiceUsageEstimator::measurement(c.delivered, c.locale);
    EXPECT_EQ(s->wordCount, c.words >= 0 ? c.words : delivered.wordCount);
    EXPECT_EQ(s->characterCount, c.characters);
    EXPECT_DOUBLE_EQ(s->estimatedManualTypingSeconds, c.typingSeconds);
    EXPECT_EQ(s->workflowSeconds, 2);
  }
}

TEST(VoiceUsageEstimator, LimitsTheWorkflowTimeToOneHourAndIgnoresNonFiniteTimes) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> cases = {
      {12.75, 12.75}, {0, 0},       {-5, 0},
      {3600, 3600},   {7200, 3600}, {std::numeric_limits<double>::quiet_NaN(), 0},
      {inf, 0},       {-inf, 0},    {std::numeric_limits<double>::max(), 3600},
  };
  for (const auto& [elapsed, expected] : cases) {
    SCOPED_TRACE(elapsed);
    const auto s = VoiceUsageEstimator::makeSample(Uuid::random(), "hello", "hello", "en_US", elapsed);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->workflowSeconds, expected);
  }
}

}  // namespace
}  // namespace kiv
