#include "textcore/JapaneseRewriteSafetyPolicy.h"
#include "textcore/tests/SafetyTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

using V = RewriteSafetyViolation;
using Violations = std::vector<RewriteSafetyViolation>;
using safety_test::repeated;

// The values the dictation session checks Japanese polish rewrites with.
JapaneseRewriteSafetyPolicy japaneseSessionPolicy() {
  return JapaneseRewriteSafetyPolicy(JapaneseRewriteSafetyPolicy::Configuration(4000, 0.5, 1.35, 32, 0.6));
}

struct JapaneseSafetyCase {
  const char* name;
  std::string original;
  std::string candidate;
  Violations expected;
};

TEST(JapaneseRewriteSafetyPolicy, ListsEveryViolationInCheckOrder) {
  const JapaneseSafetyCase cases[] = {
      {"punctuation and particles", "私は学校へ行きます", "私が学校に行きます。", {}},
      {"spelling of この度", "この度はありがとうございました", "このたびはありがとうございました。", {}},
      {"kana spelling back to kanji", "このたびはお世話になりました。", "この度はお世話になりました。", {}},
      {"Latin letter case", "Appleです", "appleです", {}},
      {"composed and decomposed kana", "ガイドです", "カ\u3099イドです", {}},
      {"changed Latin letter", "Appleです", "Applyです", {V::IntroducedText{"Applyです"}}},
      {"reordered kanji", "東京と大阪", "大阪と東京", {V::IntroducedText{"大阪と東京"}}},
      {"added kanji and a critical word", "明日は学校に行きます", "明日は必ず学校に行きます",
       {V::IntroducedText{"明日は必ず学校に行きます"}, V::IntroducedText{"ず"}, V::IntroducedText{"必ず"}}},
      {"dropped negation", "明日は学校に行かないと思います", "明日は学校に行くと思います", {V::RemovedText{"ない"}}},
      {"statement turned question", "これはペンです。", "これはペンですか？", {V::ChangedSpeechAct{}}},
      {"exclamation turned statement", "すごいです！", "すごいです。", {V::ChangedSpeechAct{}}},
      {"unknown act may take a mark", "そうだね", "そうだね？", {}},
      {"question ending before a full stop", "明日は来ますか。", "明日は来ますか？", {}},
      {"closing brackets before the mark", "「本当ですか」", "「本当ですか？」", {}},
      {"unterminated split into statements", "今日は晴れです明日は雨です", "今日は晴れです。明日は雨です。", {}},
      {"unterminated split with a question", "今日は晴れです明日は雨です", "今日は晴れです。明日は雨ですか？",
       {V::ChangedSpeechAct{}}},
      {"terminated sentences merged", "今日は晴れです。明日は雨です。", "今日は晴れです明日は雨です。",
       {V::ChangedSpeechAct{}}},
      {"ASCII marks do not split", "3.5です。", "3.5です。", {}},
      {"currency sign dropped", "価格は¥500です", "価格は500です",
       {V::MissingProtectedToken{ProtectedTokenKind::number, "¥500"},
        V::IntroducedProtectedToken{ProtectedTokenKind::number, "500"}, V::IntroducedSymbol{"symbol set changed"}}},
      {"arrow added", "東京から大阪", "東京→大阪", {V::IntroducedSymbol{"symbol set changed"}}},
      {"changed time", "会議は10:30からです", "会議は10.30からです",
       {V::MissingProtectedToken{ProtectedTokenKind::number, "10:30"},
        V::IntroducedProtectedToken{ProtectedTokenKind::number, "10.30"}}},
      {"tab and line feed pass", "今日は晴れです", "今日は\t晴れです\n", {}},
      {"carriage return", "今日は晴れです", "今日は晴れです\r", {V::UnsafeControlCharacter{}}},
      {"zero-width joiner", "今日は晴れです", "今日は\u200D晴れです", {V::UnsafeControlCharacter{}}},
      {"kana added to Latin text", "hello", "hello こんにちは", {V::IntroducedText{"hello こんにちは"}}},
      {"emptied", "今日は", "",
       {V::EmptyCandidate{}, V::RemovedAllContent{}, V::LengthRatioOutOfBounds{}, V::IntroducedText{""}}},
      // Steps 2, 6 and 8 all name the candidate; it is listed once.
      {"content from nothing", "", "日本", {V::IntroducedText{"日本"}}},
      {"source over the bound", repeated("あ", 4001), "あ", {V::SourceTooLong{}}},
      {"both over the bound", repeated("あ", 4001), repeated("い", 4001), {V::SourceTooLong{}, V::CandidateTooLong{}}},
  };
  const auto policy = japaneseSessionPolicy();
  for (const auto& c : cases) {
    const auto decision = policy.evaluate(c.original, c.candidate);
    EXPECT_EQ(decision.violations, c.expected) << c.name;
    EXPECT_EQ(policy.isSafeRewrite(c.original, c.candidate), c.expected.empty()) << c.name;
  }
}

TEST(JapaneseRewriteSafetyPolicy, JapaneseOverlapThreshold) {
  // Ten hiragana, no content anchors: keeping six of them is enough, five is not.
  const std::string original = "あいうえおかきくけこ";
  const auto policy = japaneseSessionPolicy();
  EXPECT_TRUE(policy.isSafeRewrite(original, "あいうえおか"));
  EXPECT_EQ(policy.evaluate(original, "あいうえお").violations, Violations{V::IntroducedText{"あいうえお"}});
  // Counted, not just seen: repeating a kept kana does not make up for lost ones.
  EXPECT_EQ(policy.evaluate(original, "あああああああ").violations, Violations{V::IntroducedText{"あああああああ"}});
}

TEST(JapaneseRewriteSafetyPolicy, LengthWindowBoundaries) {
  struct Row {
    std::size_t original, candidate;
    bool inside;
  };
  const Row rows[] = {
      {100, 49, false}, {100, 50, true}, {100, 135, true}, {100, 136, false},  // 1.35 x 100 beats 100 + 32
      {10, 4, false}, {10, 5, true}, {10, 42, true}, {10, 43, false},          // 10 + 32 beats 13.5
      {0, 32, true}, {0, 33, false},
  };
  const auto policy = japaneseSessionPolicy();
  for (const auto& r : rows) {
    auto text = [&](std::size_t n) { return n == 0 ? std::string(r.candidate, ' ') : "今日" + std::string(n - 2, ' '); };
    const std::string original = r.original == 0 ? "" : text(r.original);
    const auto violations = policy.evaluate(original, text(r.original == 0 ? 0 : r.candidate)).violations;
    const bool outside =
        std::find(violations.begin(), violations.end(), V(V::LengthRatioOutOfBounds{})) != violations.end();
    EXPECT_EQ(outside, !r.inside) << r.original << " -> " << r.candidate;
  }
}

TEST(JapaneseRewriteSafetyPolicy, ConfigurationClampsAndFallsBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const JapaneseRewriteSafetyPolicy::Configuration low(0, -1, 0.5, -5, -0.5);
  EXPECT_EQ(low.maxInputScalars(), 1);
  EXPECT_EQ(low.minimumRetentionRatio(), 0.0);
  EXPECT_EQ(low.maximumExpansionRatio(), 1.0);
  EXPECT_EQ(low.maximumAbsoluteExpansionScalars(), 0);
  EXPECT_EQ(low.minimumJapaneseScalarOverlap(), 0.0);
  const JapaneseRewriteSafetyPolicy::Configuration high(200000, 2, 10, 5000, 1.5);
  EXPECT_EQ(high.maxInputScalars(), 100000);
  EXPECT_EQ(high.minimumRetentionRatio(), 1.0);
  EXPECT_EQ(high.maximumExpansionRatio(), 4.0);
  EXPECT_EQ(high.maximumAbsoluteExpansionScalars(), 1024);
  EXPECT_EQ(high.minimumJapaneseScalarOverlap(), 1.0);
  const JapaneseRewriteSafetyPolicy::Configuration unset(4000, nan, inf, 32, -inf);
  EXPECT_EQ(unset.minimumRetentionRatio(), 0.5);
  EXPECT_EQ(unset.maximumExpansionRatio(), 1.35);
  EXPECT_EQ(unset.minimumJapaneseScalarOverlap(), 0.6);

  // The token scan covers exactly what the size check lets through.
  const JapaneseRewriteSafetyPolicy policy(JapaneseRewriteSafetyPolicy::Configuration(7, 0.5, 1.35, 32, 0.6));
  EXPECT_EQ(policy.tokenPolicy().configuration(), RewriteSafetyPolicy::Configuration(7, 0.2, 1.35, 12, 128));
}

}  // namespace
}  // namespace kiv
