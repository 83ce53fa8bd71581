#include "textcore/TranslationSafetyPolicy.h"
#include "textcore/tests/SafetyTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

using TV = TranslationSafetyViolation;
using TranslationViolations = std::vector<TranslationSafetyViolation>;
using safety_test::repeated;

// The values the dictation session checks each translation with.
TranslationSafetyPolicy translationSessionPolicy() {
  return TranslationSafetyPolicy(TranslationSafetyPolicy::Configuration(4000, 8000, 0.08, 5));
}

TEST(TranslationSafetyPolicy, ListsEveryViolationInCheckOrder) {
  struct Case {
    const char* name;
    std::string original;
    std::string candidate;
    TranslationViolations expected;
  };
  const Case cases[] = {
      {"plain translation", "明日10:30に会いましょう", "Let's meet tomorrow at 10:30", {}},
      {"canonically equal token", "https://example.com/caf\u00E9", "see https://example.com/cafe\u0301", {}},
      {"changed time", "meet at 10:30", "会議は10.30",
       {TV::MissingProtectedToken{ProtectedTokenKind::number, "10:30"},
        TV::IntroducedProtectedToken{ProtectedTokenKind::number, "10.30"}}},
      {"dropped identifier", "it is OK now", "今は大丈夫です",
       {TV::MissingProtectedToken{ProtectedTokenKind::codeIdentifier, "OK"}}},
      {"address kept once of twice", "see www.example.com and www.example.com", "www.example.com を見て",
       {TV::MissingProtectedToken{ProtectedTokenKind::url, "www.example.com"}}},
      {"spaces only", repeated("word ", 20) + "x 42", "  \n",
       {TV::EmptyCandidate{}, TV::LengthRatioOutOfBounds{}, TV::MissingProtectedToken{ProtectedTokenKind::number, "42"}}},
      {"empty source", "", "v2.1 now", {TV::IntroducedProtectedToken{ProtectedTokenKind::codeIdentifier, "v2.1"}}},
      {"both empty", "", "", {}},
      {"white-space source", " ", "", {TV::LengthRatioOutOfBounds{}}},
      {"tab and line feed", "hello there", "bonjour\tà\ntous", {}},
      {"carriage return and joiners, once", "hello there", "bon\rjour\u200D\uFEFF", {TV::UnsafeControlCharacter{}}},
      {"next line", "hello there", "bonjour\u0085tous", {TV::UnsafeControlCharacter{}}},
      {"source over the bound", repeated("a", 4001), "a", {TV::SourceTooLong{}}},
      {"translation over the bound", "a", repeated("b", 8001), {TV::CandidateTooLong{}}},
      {"both over the bound", repeated("a", 4001), repeated("b", 8001), {TV::SourceTooLong{}, TV::CandidateTooLong{}}},
  };
  const auto policy = translationSessionPolicy();
  for (const auto& c : cases) {
    const auto decision = policy.evaluate(c.original, c.candidate);
    EXPECT_EQ(decision.violations, c.expected) << c.name;
    EXPECT_EQ(decision.isAccepted(), c.expected.empty()) << c.name;
  }
}

TEST(TranslationSafetyPolicy, LengthRatioBoundaries) {
  struct Row {
    std::size_t candidate;
    bool inside;
  };
  const Row rows[] = {{7, false}, {8, true}, {500, true}, {501, false}};
  const auto policy = translationSessionPolicy();
  const std::string source(100, 'x');
  for (const auto& r : rows) {
    const auto violations = policy.evaluate(source, std::string(r.candidate, 'y')).violations;
    EXPECT_EQ(violations.empty(), r.inside) << r.candidate;
    if (!r.inside) {
      EXPECT_EQ(violations, TranslationViolations{TV::LengthRatioOutOfBounds{}}) << r.candidate;
    }
  }
  // Every scalar counts, also past the bound of the other text.
  EXPECT_EQ(policy.evaluate(repeated("é", 4000), repeated("é", 8000)).violations, TranslationViolations{});
}

TEST(TranslationSafetyPolicy, ConfigurationClampsAndFallsBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TranslationSafetyPolicy::Configuration clamped(0, 200000, 0.001, 20);
  EXPECT_EQ(clamped, TranslationSafetyPolicy::Configuration(1, 100000, 0.01, 10));
  EXPECT_EQ(clamped.maxSourceScalars(), 1);
  EXPECT_EQ(clamped.maxCandidateScalars(), 100000);
  EXPECT_EQ(clamped.minimumLengthRatio(), 0.01);
  EXPECT_EQ(clamped.maximumLengthRatio(), 10.0);
  const TranslationSafetyPolicy::Configuration unset(4000, 8000, nan, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(unset.minimumLengthRatio(), 0.08);
  EXPECT_EQ(unset.maximumLengthRatio(), 5.0);
  const TranslationSafetyPolicy::Configuration high(4000, 8000, 3, 0.5);
  EXPECT_EQ(high.minimumLengthRatio(), 1.0);
  EXPECT_EQ(high.maximumLengthRatio(), 1.0);

  // The scan reaches as far as the longer bound, so a token at the end of a long translation counts.
  const auto policy = translationSessionPolicy();
  EXPECT_EQ(policy.tokenPolicy().configuration().maxInputScalars(), 8000);
  const std::string longTranslation = std::string(7990, 'y') + " v9.9";
  const TranslationViolations expected{TV::IntroducedProtectedToken{ProtectedTokenKind::codeIdentifier, "v9.9"}};
  EXPECT_EQ(policy.evaluate(std::string(2000, 'x'), longTranslation).violations, expected);
}

}  // namespace
}  // namespace kiv
