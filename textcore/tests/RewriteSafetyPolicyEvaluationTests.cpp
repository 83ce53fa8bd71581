#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/tests/SafetyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

using V = RewriteSafetyViolation;
using Violations = std::vector<RewriteSafetyViolation>;
using safety_test::repeated;

// The values the dictation session checks each polish rewrite with.
RewriteSafetyPolicy sessionPolicy(std::int64_t maxReportedViolations = 128) {
  return RewriteSafetyPolicy(RewriteSafetyPolicy::Configuration(4000, 0.5, 1.2, 24, maxReportedViolations));
}

struct EvaluationCase {
  const char* name;
  std::string original;
  std::string candidate;
  Violations expected;
  double confidence = 1.0;
};

TEST(RewriteSafetyPolicyEvaluation, ListsEveryViolationInCheckOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const EvaluationCase cases[] = {
      {"identical text with punctuation and symbols", "Meet me at 10:30 (room 4) — “quoted” ¥500 + tax.",
       "Meet me at 10:30 (room 4) — “quoted” ¥500 + tax.", {}},
      {"capitals and free punctuation", "hello world", "Hello, world!", {}},
      {"white-space controls pass", "hello world", "hello\tworld\r\n", {}},
      {"dropped filler", "um so yes", "So yes.", {}},
      {"case change makes a token", "ok", "OK", {V::IntroducedProtectedToken{ProtectedTokenKind::codeIdentifier, "OK"}}},
      {"only a filler, emptied", "um", "", {V::EmptyCandidate{}, V::RemovedAllContent{}, V::LengthRatioOutOfBounds{}}},
      {"reordered words", "red blue", "blue red", {V::ReorderedContent{}}},
      {"added word", "hello world", "hello big world", {V::IntroducedText{"big"}}},
      {"dropped word", "hello big world", "hello world", {V::RemovedText{"big"}}},
      {"dropped non-Latin content", "今日は晴れ", "今日は", {V::RemovedText{"晴"}}},
      {"new non-Latin content", "今日は晴れ", "今日は雨", {V::IntroducedText{"今日は雨"}}},
      {"added symbol", "hello", "hello #", {V::IntroducedSymbol{"#"}}},
      {"lost symbol", "a → b", "a b", {V::MissingSymbol{"→"}}},
      {"lost joiner", "👩\u200D💻", "👩💻", {V::MissingSymbol{"\u200D"}}},
      {"unit dropped from a number", "25% done", "25 done",
       {V::MissingProtectedToken{ProtectedTokenKind::number, "25%"},
        V::IntroducedProtectedToken{ProtectedTokenKind::number, "25"}, V::MissingSymbol{"%"}}},
      {"changed time", "call at 10:30", "call at 10.30",
       {V::MissingProtectedToken{ProtectedTokenKind::number, "10:30"},
        V::IntroducedProtectedToken{ProtectedTokenKind::number, "10.30"}}},
      {"a token kept once of twice", "10 or 10", "10 or", {V::MissingProtectedToken{ProtectedTokenKind::number, "10"},
                                                          V::RemovedText{"1"}}},
      {"zero-width space in candidate", "hello world", "hello\u200Bworld", {V::UnsafeControlCharacter{}}},
      {"zero-width space in both", "hello\u200Bworld", "hello\u200Bworld", {V::UnsafeControlCharacter{}}},
      {"private-use scalar", "hello", "hello\uE000", {V::UnsafeControlCharacter{}}},
      {"NaN confidence", "hello", "hello", {V::NonFiniteConfidence{}}, nan},
      {"infinite confidence", "hello", "hello", {V::NonFiniteConfidence{}}, -inf},
      {"confidence above one", "hello", "hello", {V::ConfidenceOutOfRange{}}, 1.5},
      {"confidence below zero", "hello", "hello", {V::ConfidenceOutOfRange{}}, -0.01},
      {"confidence zero", "hello", "hello", {}, 0.0},
      {"content from nothing", "", repeated("あ", 24), {V::IntroducedText{repeated("あ", 24)}}},
      {"too much from nothing", "", repeated("あ", 25),
       {V::IntroducedText{repeated("あ", 25)}, V::LengthRatioOutOfBounds{}}},
      // Steps 5 and 10 both name the candidate; it is listed once.
      {"one finding from two checks", "", "日本", {V::IntroducedText{"日本"}}},
      {"a Latin word from nothing", "", "hello", {V::IntroducedText{"hello"}}},
      {"source over the bound", repeated("a", 4001), "a", {V::SourceTooLong{}}},
      {"both over the bound", repeated("a", 4001), repeated("b", 4001), {V::SourceTooLong{}, V::CandidateTooLong{}}},
      {"confidence before size", repeated("a", 4001), "a", {V::ConfidenceOutOfRange{}, V::SourceTooLong{}}, 2.0},
  };
  const auto policy = sessionPolicy();
  for (const auto& c : cases) {
    const auto decision = policy.evaluate(c.original, c.candidate, c.confidence);
    EXPECT_EQ(decision.violations, c.expected) << c.name;
    EXPECT_EQ(decision.isAccepted(), c.expected.empty()) << c.name;
    EXPECT_EQ(policy.isSafeRewrite(c.original, c.candidate, c.confidence), c.expected.empty()) << c.name;
  }
}

bool outOfWindow(const RewriteSafetyDecision& d) {
  return std::find(d.violations.begin(), d.violations.end(), V(V::LengthRatioOutOfBounds{})) != d.violations.end();
}

TEST(RewriteSafetyPolicyEvaluation, LengthWindowBoundaries) {
  // Padding with spaces changes the length and nothing else.
  struct Row {
    std::size_t original, candidate;
    bool inside;
  };
  const Row rows[] = {
      {10, 4, false}, {10, 5, true}, {10, 34, true}, {10, 35, false},       // allowance 24 beats 1.2 x 10
      {100, 49, false}, {100, 50, true}, {100, 124, true}, {100, 125, false},  // 100 + 24 beats 120
      {1000, 499, false}, {1000, 500, true}, {1000, 1200, true}, {1000, 1201, false},  // 1.2 x 1000 beats 1024
      {0, 24, true}, {0, 25, false},
  };
  const auto policy = sessionPolicy();
  for (const auto& r : rows) {
    const std::string original = r.original == 0 ? "" : "ab" + std::string(r.original - 2, ' ');
    const std::string candidate = r.original == 0 ? std::string(r.candidate, ' ') : "ab" + std::string(r.candidate - 2, ' ');
    EXPECT_EQ(outOfWindow(policy.evaluate(original, candidate, 1.0)), !r.inside) << r.original << " -> " << r.candidate;
  }
}

TEST(RewriteSafetyPolicyEvaluation, CapKeepsTheFirstViolations) {
  // Three changed numbers, then content that is new: seven findings uncapped.
  const std::string original = "1 2 3", candidate = "4 5 6";
  const auto all = sessionPolicy().evaluate(original, candidate, 1.0).violations;
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all.back(), V(V::IntroducedText{"4 5 6"}));
  for (std::int64_t cap : {1, 2, 3, 6}) {
    const auto capped = sessionPolicy(cap).evaluate(original, candidate, 1.0).violations;
    EXPECT_EQ(capped, Violations(all.begin(), all.begin() + cap)) << cap;
  }
  EXPECT_EQ(sessionPolicy(1).evaluate("um", "", 1.0).violations, Violations{V::EmptyCandidate{}});
}

TEST(RewriteSafetyPolicyEvaluation, ViolationsCompareAndHashByCaseAndPayload) {
  const V a = V::IntroducedText{"x"}, b = V::RemovedText{"x"}, c = V::IntroducedText{"y"};
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a, V(V::IntroducedText{"x"}));
  EXPECT_NE(V(V::MissingProtectedToken{ProtectedTokenKind::number, "1"}),
            V(V::MissingProtectedToken{ProtectedTokenKind::codeIdentifier, "1"}));
  EXPECT_EQ(std::hash<V>{}(a), std::hash<V>{}(V::IntroducedText{"x"}));
  EXPECT_EQ(firstOccurrences({a, b, a, c, b}), (Violations{a, b, c}));
  EXPECT_EQ(firstOccurrences({a, b, a, c, b}, 2), (Violations{a, b}));
}

}  // namespace
}  // namespace kiv
