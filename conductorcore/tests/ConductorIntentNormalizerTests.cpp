#include "conductorcore/ConductorIntentNormalizer.h"

#include "common/TextUnits.h"

#include <gtest/gtest.h>
#include <random>
#include <unicode/uchar.h>

namespace kiv {
namespace {

// Texts are folded scalar by scalar where that gives the same result as folding the whole
// text; these tests compare the two over every assigned scalar and over random mixtures of the
// characters where folding reaches across characters.

std::string scalar(char32_t c) {
  std::string s;
  appendScalar(s, c);
  return s;
}

TEST(ConductorIntentNormalizerByScalar, EveryScalarAfterEachKindOfNeighbour) {
  // Neighbours that later characters could compose with: a Latin base, a kana, a Hangul leading
  // consonant and syllable, a Kannada vowel sign that starts a composition.
  const std::vector<std::string> before = {"a", "\u30AB", "\u1100", "\uAC00", "\u0CC6"};
  std::size_t differences = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED) continue;
    for (const auto& left : before) {
      std::string text = left + scalar(c) + "x";
      std::string expected = ConductorIntentNormalizer::normalizeWhole(text);
      if (ConductorIntentNormalizer::normalize(text) != expected && ++differences <= 10)
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " after " << left;
    }
  }
  EXPECT_EQ(differences, 0u);
}

TEST(ConductorIntentNormalizerByScalar, RandomMixturesOfComposingCharacters) {
  const std::vector<char32_t> pool = {
      'a',    'E',    'e',    'i',    0x00E9, 0x00C5, 0x0130, 0x00DF, 0x0301, 0x0308, 0x0323, 0x0345,
      0x03B9, 0x0399, 0x30AB, 0x30AC, 0x30C8, 0x3099, 0x309A, 0x309B, 0xFF76, 0xFF9E, 0xFF9F, 0x1100,
      0x1161, 0x11A8, 0xAC00, 0xAC01, 0xFFC2, 0x0CC6, 0x0CC2, 0x0CCA, 0xFF21, 0x3000, ' ',    0x2126,
      0x212B, 0x0F73, 0x0F71, 0x0F72, 0xF900, 0x1E9E, 0xFB01, 0x200D, '!',    0x00AD, 0x0627, 0x0653};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> length(1, 8);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) appendScalar(text, pool[pick(random)]);
    ASSERT_EQ(ConductorIntentNormalizer::normalize(text), ConductorIntentNormalizer::normalizeWhole(text)) << text;
  }
}

TEST(ConductorIntentNormalizerByScalar, BrokenUtf8IsRepairedFirst) {
  EXPECT_EQ(ConductorIntentNormalizer::normalize("Caf\xC3 \xE9T\xC3\xA9"), "caf te");
}

}  // namespace
}  // namespace kiv
