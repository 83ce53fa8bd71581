#include "common/TextUnits.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(TextUnits, SanitizeReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82", fffd},                       // truncated 3-byte sequence: one replacement
      {"\xE2\x82" "A", fffd + "A"},
      {"\xC0\xAF", fffd + fffd},                // overlong encoding: each byte on its own
      {"\xED\xA0\x80", fffd + fffd + fffd},     // UTF-16 surrogate encoded in UTF-8
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"🎤\xF0\x9F", "🎤" + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeUtf8(c.in), c.out);
    EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.in)));
  }
  EXPECT_FALSE(isValidUtf8("\x80"));
}

TEST(TextUnits, CountsEachUnit) {
  struct Case {
    std::string text;
    std::size_t scalars, utf16, graphemes;
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"abc", 3, 3, 3},
      {"日本語", 3, 3, 3},
      {"🎤x", 2, 3, 2},                         // non-BMP scalar is two UTF-16 units
      {"e\xCC\x81", 2, 2, 1},                   // e + combining acute
      {"👍🏽", 2, 4, 1},                          // emoji with skin-tone modifier
      {"🇯🇵🇺🇸", 4, 8, 2},                        // two flags
      {"\r\n", 2, 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scalarCount(c.text), c.scalars) << c.text;
    EXPECT_EQ(utf16Count(c.text), c.utf16) << c.text;
    EXPECT_EQ(graphemeCount(c.text), c.graphemes) << c.text;
    EXPECT_EQ(utf16CountUpTo(c.text, 100), c.utf16) << c.text;
  }
}

TEST(TextUnits, BoundedUtf16CountStopsJustPastItsLimit) {
  EXPECT_EQ(utf16CountUpTo("abc", 3), 3u);
  EXPECT_EQ(utf16CountUpTo("abcdef", 3), 4u);
  // A non-BMP scalar crossing the limit counts whole: 2 + 2 > 3.
  EXPECT_EQ(utf16CountUpTo("🎤🎤🎤", 3), 4u);
  EXPECT_EQ(utf16CountUpTo(std::string(1000000, 'x'), 100000), 100001u);
}

TEST(TextUnits, PrefixesCutOnWholeUnits) {
  EXPECT_EQ(prefixScalars("a🎤b", 2), "a🎤");
  EXPECT_EQ(prefixScalars("ab", 5), "ab");
  EXPECT_EQ(prefixScalars("ab", 0), "");
  EXPECT_EQ(prefixGraphemes("e\xCC\x81x", 1), "e\xCC\x81");
  EXPECT_EQ(prefixGraphemes("🇯🇵🇺🇸", 1), "🇯🇵");
  EXPECT_EQ(prefixGraphemes("ab", 9), "ab");
}

TEST(TextUnits, BytePrefixesKeepWholeGraphemes) {
  const struct {
    std::string_view text;
    std::size_t maxBytes;
    std::string_view prefix;
  } cases[] = {
      {"a\xC3\xA9" "b", 2, "a"},          // é would make three bytes
      {"a\xC3\xA9" "b", 3, "a\xC3\xA9"},
      {"e\xCC\x81x", 2, ""},              // never splits e + combining accent
      {"👍🏽x", 7, ""},                     // an eight-byte cluster
      {"👍🏽x", 8, "👍🏽"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prefixGraphemesWithinBytes(c.text, c.maxBytes), c.prefix) << c.text;
}

TEST(TextUnits, DecodeAndAppendRoundTrip) {
  std::string s = "aé日🎤";
  std::string back;
  for (std::size_t i = 0; i < s.size();) appendScalar(back, decodeScalar(s, i));
  EXPECT_EQ(back, s);
}

}  // namespace
}  // namespace kiv
