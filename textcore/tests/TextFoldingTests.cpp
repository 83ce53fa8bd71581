#include "textcore/TextFolding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiv {
namespace {

using namespace std::string_view_literals;
using Ranges = std::vector<std::pair<std::int32_t, std::int32_t>>;

icu::UnicodeString u16(const char* utf8) { return icu::UnicodeString::fromUTF8(utf8); }

// The parts of `text` that the ranges cover, in UTF-8.
std::vector<std::string> covered(const char* text, const Ranges& ranges) {
  const icu::UnicodeString text16 = u16(text);
  std::vector<std::string> out;
  for (auto [start, end] : ranges) {
    std::string part;
    text16.tempSubStringBetween(start, end).toUTF8String(part);
    out.push_back(part);
  }
  return out;
}

TEST(TextFolding, ScopesLeaveAccentsOrWidthApart) {
  const FoldingScope caseAndAccents{.diacritics = true, .width = false};
  const FoldingScope caseAndWidth{.diacritics = false, .width = true};
  EXPECT_EQ(foldForComparison("ＧａｎｚTÄGIG"sv), "ganztagig");
  EXPECT_EQ(foldForComparison("ＧａｎｚTÄGIG"sv, FoldingScope{}), "ganztagig");
  EXPECT_EQ(foldForComparison("ＧａｎｚTÄGIG"sv, caseAndAccents), "ｇａｎｚtagig");
  EXPECT_EQ(foldForComparison("ＧａｎｚTÄGIG"sv, caseAndWidth), "ganzt\u00E4gig");
  // Kana voicing marks stay in every scope.
  EXPECT_EQ(foldForComparison("ｶﾞ"sv, caseAndWidth), "ガ");
  EXPECT_EQ(foldForComparison("ガ"sv, caseAndAccents), "ガ");
}

TEST(TextFolding, FoldedOccurrencesMapBackToTheTextAsWritten) {
  const FoldingScope caseAndAccents{.diacritics = true, .width = false};
  struct Case {
    const char* text;
    const char* needle;
    FoldingScope scope;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"Urlaub GANZTÄGIG, ganztagig", "ganztägig", caseAndAccents, {"GANZTÄGIG", "ganztagig"}},
      // A decomposed accent belongs to its letter: the whole cluster is covered.
      {"x ganzta\u0308gig y", "ganztägig", caseAndAccents, {"ganzta\u0308gig"}},
      {"ＡＬＬ DAY and all day", "all day", caseAndAccents, {"all day"}},
      {"ＡＬＬ DAY and all day", "all day", FoldingScope{}, {"ＡＬＬ DAY", "all day"}},
      // A match must not end inside a cluster: the accent makes "é", not "e".
      {"cafe\u0301", "cafe", FoldingScope{.diacritics = false, .width = true}, {}},
      {"cafe\u0301", "cafe", caseAndAccents, {"cafe\u0301"}},
      // Left to right, without overlaps.
      {"aaaa", "aa", FoldingScope{}, {"aa", "aa"}},
      {"明日明日", "明日", FoldingScope{}, {"明日", "明日"}},
      {"Straße", "STRASSE", FoldingScope{}, {"Straße"}},
      {"nothing", "", FoldingScope{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(covered(c.text, foldedOccurrences(u16(c.text), u16(c.needle), c.scope)), c.found) << c.text;
}

}  // namespace
}  // namespace kiv
