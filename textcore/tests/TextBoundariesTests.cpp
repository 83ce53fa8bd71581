#include "textcore/TextBoundaries.h"

#include <unicode/brkiter.h>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

std::vector<std::int32_t> icuBoundaries(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  it->setText(text);
  std::vector<std::int32_t> out{it->first()};
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(b);
  return out;
}

TEST(GraphemeSegmenterTest, AgreesWithIcuOnJoiningSequences) {
  const char* texts[] = {
      "plain ASCII, with\ttabs\r\nand CRLF\n\r",
      "cafe\u0301 e\u0301\u0302 \u0301start",
      "か\u3099き\u309Aく ｶﾞｷﾞ",
      "👨‍👩‍👧‍👦 👍🏽 ❤️ 1️⃣ 🇯🇵🇺🇸🇫",
      "한국어 \u1100\u1161\u11A8 \u1100\u1161",
      "क्षत्रिय नमस्ते \u0E01\u0E33",
      "\u0600\u0661 ZWJ\u200D alone \u200D",
      "\r\u0301\n\u0301 \x01\u0301",
      "𝔘𝔫𝔦𝔠𝔬𝔡𝔢 😀😀",
  };
  GraphemeSegmenter segmenter;
  for (const char* utf8 : texts) {
    auto text = icu::UnicodeString::fromUTF8(utf8);
    EXPECT_EQ(segmenter.boundaries(text), icuBoundaries(text)) << utf8;
  }
  EXPECT_EQ(segmenter.boundaries(icu::UnicodeString()), std::vector<std::int32_t>{0});
  EXPECT_EQ(graphemeBoundaries(std::string_view("e\u0301x")), (std::vector<std::size_t>{0, 3, 4}));
}

TEST(TrimScalarsTest, TrimsOnlyTheChosenScalarsAtBothEnds) {
  auto isDot = [](char32_t c) { return c == U'.' || c == U'。'; };
  EXPECT_EQ(trimScalars("。.a.b。", isDot), "a.b");
  EXPECT_EQ(trimScalars("。。", isDot), "");
  EXPECT_EQ(trimScalars("", isDot), "");
  EXPECT_EQ(trimScalars("é", isDot), "é");
}

}  // namespace
}  // namespace kiv
