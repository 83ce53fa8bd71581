#include "textcore/RewriteContentChecks.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

namespace kiv::rewrite_content {
namespace {

TEST(RewriteContentChecks, SemanticScalarsKeepLettersMarksAndNumbersLowerCased) {
  struct Case {
    const char* text;
    std::u32string expected;
  };
  const Case cases[] = {
      {"Ab-1!", U"ab1"},
      {"\u0130", U"i\u0307"},              // the full mapping, not the simple one
      {"えーと", U"えーと"},                  // the prolonged sound mark is a modifier letter
      {"e\u0301", U"e\u0301"},              // combining marks count, nothing is composed
      {"\u03A3\u03A3", U"\u03C3\u03C3"},    // no final-sigma rule: each scalar on its own
      {"  ¥100 → ①", U"100①"},
      {"", U""},
  };
  for (const auto& c : cases) EXPECT_EQ(semanticScalars(c.text), c.expected) << c.text;
}

TEST(RewriteContentChecks, IntroducedSemanticScalarsAreCountedNotJustSeen) {
  EXPECT_TRUE(hasNoIntroducedSemanticScalars(U"", U"abc"));
  EXPECT_TRUE(hasNoIntroducedSemanticScalars(U"cba", U"abc"));
  EXPECT_FALSE(hasNoIntroducedSemanticScalars(U"aa", U"abc"));
  EXPECT_FALSE(hasNoIntroducedSemanticScalars(U"x", U"abc"));
}

TEST(RewriteContentChecks, DeletionWalkForgivesOnlyWholeFillers) {
  struct Case {
    const char* original;
    const char* candidate;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"um yes", "yes", std::nullopt},
      {"so yes", "yes", "s"},
      {"えーと", "", std::nullopt},
      {"えーと、今日は", "今日は", std::nullopt},
      {"yes um", "yes", std::nullopt},
      {"uh hmm ok", "ok", std::nullopt},
      {"hello world", "hello world", std::nullopt},
      {"hello world", "hello", "w"},
      // A match comes before a filler skip at the same place: "um" stays in the candidate.
      {"umbrella", "umbrella", std::nullopt},
      // The filler is skipped whole though the candidate kept its "m": one scalar is reported.
      {"a um", "a m", "u"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstDisallowedSemanticDeletion(semanticScalars(c.original), semanticScalars(c.candidate)),
              c.expected)
        << c.original << " -> " << c.candidate;
  }
}

TEST(RewriteContentChecks, LatinWordsAreRunsWithALatinScalar) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* text;
    Words expected;
  };
  const Case cases[] = {
      {"Don't stop", {"don't", "stop"}},
      {"l\u2019été", {"l\u2019été"}},
      {"東京 Tokyo 2024", {"tokyo"}},
      {"abc123", {"abc123"}},
      {"日本語abc", {"日本語abc"}},
      {"'quoted'", {"'quoted'"}},
      {"ÀB-ṢX", {"àb", "ṣx"}},
      {"Ελλάδα Привет", {}},
      {"end", {"end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(latinWords(c.text), c.expected) << c.text;
}

TEST(RewriteContentChecks, IntroducedAndRemovedLatinWords) {
  struct Case {
    const char* original;
    const char* candidate;
    std::optional<std::string> introduced;
    std::optional<std::string> removed;
  };
  const Case cases[] = {
      {"the cat", "the the cat", "the", std::nullopt},
      {"the cat", "The CAT", std::nullopt, std::nullopt},
      {"um so yes", "yes", std::nullopt, "so"},
      {"um so yes", "so yes", std::nullopt, std::nullopt},
      {"red blue", "blue red", std::nullopt, std::nullopt},
      {"hello world", "hello big world", "big", std::nullopt},
      // Canonically equivalent spellings are one word.
      {"caf\u00E9", "cafe\u0301", std::nullopt, std::nullopt},
      // A filler the candidate kept twice is introduced, not excused.
      {"um", "um um", "um", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstIntroducedLatinWord(c.original, c.candidate), c.introduced) << c.original << " -> " << c.candidate;
    EXPECT_EQ(firstRemovedNonFillerLatinWord(c.original, c.candidate), c.removed) << c.original << " -> " << c.candidate;
  }
}

TEST(RewriteContentChecks, RestrictedScalarsAreSymbolsJoinersAndUnusualPunctuation) {
  using Counts = std::map<char32_t, std::int64_t>;
  EXPECT_EQ(restrictedScalarCounts("a (b) #1 +"), (Counts{{U'#', 1}, {U'+', 1}}));
  // An emoji sequence: every emoji (So) and both zero-width joiners are counted.
  EXPECT_EQ(restrictedScalarCounts("👩\u200D💻\u200D👩"),
            (Counts{{0x200D, 2}, {0x1F469, 2}, {0x1F4BB, 1}}));
  EXPECT_EQ(restrictedScalarCounts("「はい」、そう。…—\"'"), Counts{});
  EXPECT_EQ(restrictedScalarCounts("a/b @c *d* _e_ ¥5 \u200B"),
            (Counts{{U'*', 2}, {U'/', 1}, {U'@', 1}, {U'_', 2}, {U'¥', 1}}));
}

TEST(RewriteContentChecks, AllowedFormattingPunctuationIsExactlyFiftyFivePunctuationScalars) {
  int allowed = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!isAllowedFormattingPunctuation(c)) continue;
    ++allowed;
    EXPECT_TRUE(U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_EQ(allowed, 55);
  for (char32_t c : {U'!', U'"', U'\'', U'(', U'-', U'?', U'}', U'\u201F', U'\u3008', U'\u301B', U'\u30FB', U'\uFF1F'})
    EXPECT_TRUE(isAllowedFormattingPunctuation(c));
  for (char32_t c : {U'#', U'/', U'@', U'_', U'\u3012', U'\u3013', U'\uFF02', U'\u2015'})
    EXPECT_FALSE(isAllowedFormattingPunctuation(c));
}

}  // namespace
}  // namespace kiv::rewrite_content
