#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kiv {
namespace {

using VoiceOverlayDisplayText::bounded;

TEST(VoiceOverlayDisplayTextTest, EveryWhiteSpaceCharacterCollapsesToOneSpace) {
  // Every scalar with the Unicode White_Space property.
  const char* whiteSpace[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085",
                              "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                              "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                              "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::size_t i = 0; i < std::size(whiteSpace); ++i) {
    const std::string ws = whiteSpace[i];
    EXPECT_EQ(bounded(ws + "a" + ws + ws + "b" + ws, 96), "a b") << "character " << i;
    EXPECT_EQ(bounded(ws + ws, 96), "") << "character " << i;
  }
}

TEST(VoiceOverlayDisplayTextTest, CollapsesAndCapsByTheTable) {
  const std::string a100000(100000, 'a');
  struct Case {
    std::string text;
    std::int64_t maximumScalars;
    std::string expected;
  };
  const Case cases[] = {
      {"  two \n\t  words   ", 96, "two words"},
      {"x\r\ny", 96, "x y"},  // CR LF is one cluster
      // Look like separators but are not White_Space: zero-width space, Mongolian vowel
      // separator, byte-order mark, word joiner.
      {"a\u200Bb\u180Ec\uFEFFd\u2060e", 96, "a\u200Bb\u180Ec\uFEFFd\u2060e"},
      // A combining mark after a space belongs to the space's cluster and goes with it.
      {"a \u0301b", 96, "a b"},
      {"abcdef", 4, "abc\u2026"},
      {"abcd", 4, "abcd"},
      {"a    b", 3, "a b"},  // counted after collapsing
      {"abc", 1, "\u2026"},
      {"a", 1, "a"},
      {"abc", 0, ""},
      {"abc", -5, ""},
      {"abc", std::numeric_limits<std::int64_t>::min(), ""},
      {" \n\t\u3000 ", 96, ""},
      {"", 96, ""},
      // Flags and combining marks are never split: a cluster that would reach the limit goes.
      {"ab\U0001F1EF\U0001F1F5cd", 4, "ab\u2026"},
      {"ab\U0001F1EF\U0001F1F5cd", 5, "ab\U0001F1EF\U0001F1F5\u2026"},
      {"e\u0301e\u0301e\u0301", 4, "e\u0301\u2026"},
      {"e\u0301e\u0301e\u0301", 5, "e\u0301e\u0301\u2026"},
      // A first cluster too large for the limit leaves the ellipsis alone.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 5, "\u2026"},
      // Invalid UTF-8 is repaired before anything is counted.
      {"a\xFF b", 96, "a\uFFFD b"},
      {"\xC3", 96, "\uFFFD"},
      {"ab\xFF\xFE", 3, "ab\u2026"},
      // The limit is capped at 100000 scalars.
      {a100000, 200000, a100000},
      {a100000 + "b", 200000, std::string(99999, 'a') + "\u2026"},
      {a100000 + "b", std::numeric_limits<std::int64_t>::max(), std::string(99999, 'a') + "\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded(c.text, c.maximumScalars), c.expected)
        << c.text.substr(0, 40) << " with " << c.maximumScalars;
  }
}

// A notice stays 1 s plus 1 s for every 15 scalars (counted as scalars, not bytes; a wide East
// Asian one twice, as it says about what two Latin letters say), never less than the caller's
// minimum.
TEST(VoiceOverlayDisplayTextTest, ReadingTimeGrowsWithTheTextAboveTheMinimum) {
  struct Case {
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"", 1.4},
      {"Dictation canceled.", 1 + 19 / 15.0},
      {"No speech model is installed. Download one in Local AI, then try again.", 1 + 71 / 15.0},
      {std::string(15, 'a'), 2.0},
      {"\u3042\u3044\u3046\u3048\u304A", 1 + 10 / 15.0},  // five wide scalars, fifteen bytes
      {"\uFF71\uFF72\uFF73\uFF74\uFF75\uFF71\uFF72\uFF73\uFF74\uFF75", 1 + 10 / 15.0},  // half-width kana count once
      {"\uFF21\uFF22\uFF23\uFF24\uFF25", 1 + 10 / 15.0},  // full-width letters count twice
      // The Japanese table's sentence stays about as long as the English one: 52 scalars, 48 wide.
      {"\u97F3\u58F0\u30E2\u30C7\u30EB\u304C\u30A4\u30F3\u30B9\u30C8\u30FC\u30EB\u3055\u308C\u3066"
       "\u3044\u307E\u305B\u3093\u3002\u30ED\u30FC\u30AB\u30EB AI \u3067\u30C0\u30A6\u30F3\u30ED"
       "\u30FC\u30C9\u3057\u3066\u304B\u3089\u3001\u3082\u3046\u4E00\u5EA6\u304A\u8A66\u3057\u304F"
       "\u3060\u3055\u3044\u3002",
       1 + 100 / 15.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(VoiceOverlayDisplayText::readingSeconds(c.text, 1.4), c.expected) << c.text;
}

}  // namespace
}  // namespace kiv
