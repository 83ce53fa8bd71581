#include "common/TextUnits.h"
#include "textcore/ProtectedTokenScan.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/TextBoundaries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace kiv {
namespace {

using K = ProtectedTokenKind;

}  // namespace

void PrintTo(const ProtectedToken& t, std::ostream* os) {
  *os << rawValue(t.kind) << " '" << t.value << "' @" << t.utf16Offset << "+" << t.utf16Length;
}

namespace {

RewriteSafetyPolicy policyWithBound(std::int64_t bound) {
  return RewriteSafetyPolicy({bound, 0.2, 1.35, 12, 128});
}

struct ScanCase {
  std::string text;
  std::vector<ProtectedToken> expected;
};

void expectScans(const RewriteSafetyPolicy& policy, const std::vector<ScanCase>& cases) {
  for (const auto& c : cases) {
    auto tokens = policy.protectedTokens(c.text);
    ASSERT_EQ(tokens.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i], c.expected[i]) << c.text << " token " << i;
    }
  }
}

// A text that is exactly one token of `kind`.
ScanCase whole(std::string text, K kind, std::int64_t utf16Length) {
  return {text, {{kind, text, 0, utf16Length}}};
}

TEST(ProtectedTokenScan, FindsEachKindOverTheWholeSpan) {
  expectScans(policyWithBound(16000), {
      {"", {}},
      {" \t\n\u3000 ", {}},
      whole("https://example.com/a?b=1#c", K::url, 27),
      whole("HTTP://Example.COM:8080/Path", K::url, 28),  // letter case kept in the value
      whole("http://[2001:DB8::1]/x", K::url, 22),
      whole("www.kiv.app/ドキュメント", K::url, 18),
      whole("ana.b+tag@example.co.jp", K::email, 23),
      whole("v1.2.3", K::codeIdentifier, 6),
      whole("ISO-8601", K::codeIdentifier, 8),
      whole("OK", K::codeIdentifier, 2),
      whole("API", K::codeIdentifier, 3),
      whole("MP3", K::codeIdentifier, 3),
      whole("mp3", K::codeIdentifier, 3),
      whole("camelCase", K::codeIdentifier, 9),
      whole("snake_case", K::codeIdentifier, 10),
      whole("well-known", K::codeIdentifier, 10),
      whole("file.txt", K::codeIdentifier, 8),
      whole("abc123", K::codeIdentifier, 6),  // and no number inside it
      {"Hello", {}},
      {"A", {}},
      whole("3.14", K::number, 4),
      whole("10:30", K::number, 5),
      whole("2024-01-15", K::number, 10),
      whole("¥1,000", K::number, 6),
      whole("$ 100", K::number, 5),
      whole("25 %", K::number, 4),
      whole("−5℃", K::number, 3),
      whole("１２３", K::number, 3),  // any decimal digit forms a number
      {"3個", {{K::number, "3", 0, 1}}},
  });
}

TEST(ProtectedTokenScan, EarlierRowsWinAndOverlapsAreDroppedWhole) {
  expectScans(policyWithBound(16000), {
      // The user part's "@" does not make an e-mail address inside a web address.
      {"see https://ana@example.com/x now", {{K::url, "https://ana@example.com/x", 4, 25}}},
      // The e-mail's dotted domain is no code identifier.
      {"write ana@example.com", {{K::email, "ana@example.com", 6, 15}}},
      // A www domain inside an e-mail address is taken as a web address; the e-mail is dropped.
      {"ana@www.example.com", {{K::url, "www.example.com", 4, 15}}},
      // Tokens come back in text order whatever row found them.
      {"call 555-1234, see www.kiv.app or ana@kiv.app about API v2",
       {{K::number, "555-1234", 5, 8},
        {K::url, "www.kiv.app", 19, 11},
        {K::email, "ana@kiv.app", 34, 11},
        {K::codeIdentifier, "API", 52, 3},
        {K::codeIdentifier, "v2", 56, 2}}},
  });
}

TEST(ProtectedTokenScan, OffsetsCountUtf16UnitsAndMatchesKeepToWholeCharacters) {
  expectScans(policyWithBound(16000), {
      // A scalar outside the Basic Multilingual Plane takes two UTF-16 units.
      {"🎤 3.14 and 😀😀 API", {{K::number, "3.14", 3, 4}, {K::codeIdentifier, "API", 17, 3}}},
      // The keycap sequence makes "1" part of one character; a match ending inside it is dropped.
      {"1\uFE0F\u20E3", {}},
      // A prepended mark joins the digit's character; a match starting inside it is dropped.
      {"\u06005", {}},
      // A combining mark on a digit: the number would end inside the character.
      {"7\u0301 cats", {}},
  });
}

TEST(ProtectedTokenScan, ScansOnlyTheFirstBoundScalars) {
  expectScans(policyWithBound(10), {
      // The number crossing the bound is found as far as the bound.
      {"abcd 12345678", {{K::number, "12345", 5, 5}}},
      // A token wholly after the bound is not found.
      {"0123456789 API", {{K::number, "0123456789", 0, 10}}},
      // The bound counts scalars, not UTF-16 units: 😀 is one scalar of the ten.
      {"😀 ab 12 345", {{K::number, "12", 6, 2}, {K::number, "34", 9, 2}}},
  });
  // Lookahead at the cut sees the end of the text, so "12" is a number although "ab" follows.
  expectScans(policyWithBound(2), {{"12ab", {{K::number, "12", 0, 2}}}});
}

// The scan skips positions where a pattern cannot start; that must never change what is found,
// whichever entry is used.
TEST(ProtectedTokenScan, SkippingImpossibleStartsFindsWhatAPlainFindLoopFinds) {
  const std::vector<std::string> pieces = {
      " ", "\t", "\n", "、", "。", ",", ".", "-", "_", "@", "+", "%", "/", "?", "#", ":", "(", ")",
      "a", "Z", "v", "V", "h", "w", "t", "p", "k", "\u212A" /* Kelvin sign */, "ſ", "ı", "İ", "ẖ", "ẗ", "ẘ",
      "é", "e\u0301",
      "1", "１", "٣", "𝟎", "−", "$", "¥", "℃", "%", "日本", "連絡は", "😀", "1\uFE0F\u20E3",
      "\u0600", "ana", "ANA", "Ops", "x1", "v2", "v1.2", "API", "MP3", "camelCase", "snake_case",
      "well-known", "file.txt", "ISO-8601", "http://", "https://", "HTTPS://", "www.", "www",
      "kiv.app", "example.co.jp", "[::1]", ":8080", "@kiv.app", "ana@", "3.14", "10:30", "2024-01-15"};
  GraphemeSegmenter segmenter;
  std::mt19937 random(20240115);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), count(1, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += pieces[pick(random)];
    const std::int64_t bound = round % 5 == 0 ? 7 : 16000;
    const auto found = scanProtectedTokens(text, bound, true);
    ASSERT_EQ(found, scanProtectedTokens(text, bound, false)) << text;
    // The entry for callers that already hold the UTF-16 form and the character boundaries.
    const auto scanned = icu::UnicodeString::fromUTF8(std::string(prefixScalars(text, static_cast<std::size_t>(bound))));
    ASSERT_EQ(found, scanProtectedTokens(scanned, segmenter.boundaryBits(scanned))) << text;
  }
}

TEST(ProtectedTokenScan, ConcurrentScansAgree) {
  const auto policy = policyWithBound(16000);
  const std::string text = "Ping ana@kiv.app at 10:30 about www.kiv.app and v1.2, 🎤 ¥1,000. ";
  const auto expected = policy.protectedTokens(text);
  ASSERT_EQ(expected.size(), 5u);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) mismatches[t] += policy.protectedTokens(text) != expected;
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(RewriteSafetyPolicyConfiguration, ClampsEveryFieldAndReplacesNonFiniteRatios) {
  using C = RewriteSafetyPolicy::Configuration;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    C made, expected;
  };
  const Case cases[] = {
      {C(16000, 0.2, 1.35, 12, 128), C(16000, 0.2, 1.35, 12, 128)},
      {C(0, -1, 0.5, -5, 0), C(1, 0, 1, 0, 1)},
      {C(200000, 2, 9, 5000, 5000), C(100000, 1, 4, 1024, 1024)},
      {C(5, nan, nan, 1, 1), C(5, 0.2, 1.35, 1, 1)},
      {C(5, inf, -inf, 1, 1), C(5, 0.2, 1.35, 1, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.made.maxInputScalars(), c.expected.maxInputScalars());
    EXPECT_EQ(c.made.minimumRetentionRatio(), c.expected.minimumRetentionRatio());
    EXPECT_EQ(c.made.maximumExpansionRatio(), c.expected.maximumExpansionRatio());
    EXPECT_EQ(c.made.maximumAbsoluteExpansionScalars(), c.expected.maximumAbsoluteExpansionScalars());
    EXPECT_EQ(c.made.maxReportedViolations(), c.expected.maxReportedViolations());
  }
  EXPECT_EQ(RewriteSafetyPolicy(C(0, 0.2, 1.35, 12, 128)).configuration(), C(1, 0.2, 1.35, 12, 128));
}

TEST(ProtectedTokenKind, RawValuesAndCoding) {
  const char* raws[] = {"url", "email", "codeIdentifier", "number"};
  for (std::size_t i = 0; i < ProtectedTokenKinds::allCases.size(); ++i) {
    auto kind = ProtectedTokenKinds::allCases[i];
    EXPECT_EQ(rawValue(kind), raws[i]);
    EXPECT_EQ(protectedTokenKindFromRaw(raws[i]), kind);
    EXPECT_EQ(Json(kind), Json(raws[i]));
    EXPECT_EQ(Json(raws[i]).get<ProtectedTokenKind>(), kind);
  }
  EXPECT_EQ(protectedTokenKindFromRaw("URL"), std::nullopt);
  EXPECT_EQ(protectedTokenKindFromRaw(""), std::nullopt);
  EXPECT_THROW(Json("codeidentifier").get<ProtectedTokenKind>(), std::invalid_argument);
  EXPECT_THROW(Json(3).get<ProtectedTokenKind>(), std::invalid_argument);
}

}  // namespace
}  // namespace kiv
