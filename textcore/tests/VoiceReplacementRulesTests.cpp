#include "textcore/VoiceReplacementEngine.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Rule = VoiceReplacementRule;

// The largest values the configuration allows, as the session uses them.
VoiceReplacementEngine sessionEngine() {
  return VoiceReplacementEngine({100, 64, 512, 16000, 16000, 64000, 100000, 8192});
}

std::string repeatPiece(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(VoiceReplacementConfigurationTest, ClampsEveryField) {
  VoiceReplacementEngine::Configuration low(0, -5, 0, -1, 0, -100, 0, -8192);
  EXPECT_EQ(low, VoiceReplacementEngine::Configuration(1, 1, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(low.maximumRulesTextScalars(), 1);

  VoiceReplacementEngine::Configuration high(1000, 65, 513, 16001, 99999, 64001, 1 << 30, 8193);
  EXPECT_EQ(high.maximumRules(), 100);
  EXPECT_EQ(high.maximumSourceCharacters(), 64);
  EXPECT_EQ(high.maximumReplacementCharacters(), 512);
  EXPECT_EQ(high.maximumInputCharacters(), 16000);
  EXPECT_EQ(high.maximumOutputCharacters(), 16000);
  EXPECT_EQ(high.maximumOutputScalars(), 64000);
  EXPECT_EQ(high.maximumOutputUTF16Units(), 100000);
  EXPECT_EQ(high.maximumRulesTextScalars(), 8192);
  EXPECT_NE(high, low);
}

TEST(VoiceReplacementParserTest, ReadsLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Rule> rules;
    std::int64_t invalid;
  };
  const Case cases[] = {
      {"empty text", "", {}, 0},
      {"padded sides", "  cat   =>   dog  ", {{"cat", "dog"}}, 0},
      {"no spaces", "cat=>dog", {{"cat", "dog"}}, 0},
      {"second separator is written text", "x => y => z", {{"x", "y => z"}}, 0},
      {"separator only", "=>", {}, 1},
      {"nothing before", " => dog", {}, 1},
      {"nothing after", "cat =>   ", {}, 1},
      {"a note without separator", "My words\ncat => dog", {{"cat", "dog"}}, 1},
      {"blank lines are not counted", "\n   \n\t\ncat => dog\n\n", {{"cat", "dog"}}, 0},
      {"CRLF like LF", "a => b\r\nc => d\r\n", {{"a", "b"}, {"c", "d"}}, 0},
      {"every newline kind", "a=>1\vb=>2\fc=>3\rd=>4\u0085e=>5\u2028f=>6\u2029g=>7",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}, {"g", "7"}}, 0},
      {"ideographic space trimmed", "\u3000東京\u3000=>\u3000Tokyo\u3000", {{"東京", "Tokyo"}}, 0},
      {"case duplicate", "Cat => dog\ncat => kitten\nCAT => x", {{"Cat", "dog"}}, 2},
      {"accent duplicate", "cafe => coffee\ncafé => x", {{"cafe", "coffee"}}, 1},
      {"decomposed accent duplicate", "café => coffee\ncafe\u0301 => x", {{"café", "coffee"}}, 1},
      {"width duplicate", "ＡＢＣ => x\nabc => y", {{"ＡＢＣ", "x"}}, 1},
      {"half-width kana duplicate", "ｶﾞｽ => gas\nガス => y", {{"ｶﾞｽ", "gas"}}, 1},
      {"voicing marks make different words", "かき => oyster\nがき => brat", {{"かき", "oyster"}, {"がき", "brat"}}, 0},
      {"sharp s folds to ss", "straße => street\nSTRASSE => x", {{"straße", "street"}}, 1},
  };
  auto engine = sessionEngine();
  for (const auto& c : cases) {
    auto set = engine.parseRules(c.text);
    EXPECT_EQ(set.rules, c.rules) << c.name;
    EXPECT_EQ(set.invalidRuleCount, c.invalid) << c.name;
  }
}

TEST(VoiceReplacementParserTest, RefusesRulesTextOverItsBound) {
  auto engine = sessionEngine();
  std::string line = "aa => bb\n";  // 9 scalars
  std::string text = repeatPiece(line, 910);  // 8190 scalars
  text += "é\n";  // 8192 scalars, the last one two bytes long
  auto set = engine.parseRules(text);
  EXPECT_EQ(set.rules.size(), 1u);
  EXPECT_EQ(set.invalidRuleCount, 910);  // duplicates of the first line, and a note

  text += "x";
  set = engine.parseRules(text);
  EXPECT_TRUE(set.rules.empty());
  EXPECT_EQ(set.invalidRuleCount, 1);
}

TEST(VoiceReplacementParserTest, KeepsTheFirstHundredRules) {
  std::string text;
  for (int i = 0; i < 105; ++i) text += "word" + std::to_string(i) + " => w" + std::to_string(i) + "\n";
  text += "word0 => again\nnote\n";
  auto set = sessionEngine().parseRules(text);
  ASSERT_EQ(set.rules.size(), 100u);
  EXPECT_EQ(set.rules.front(), (Rule{"word0", "w0"}));
  EXPECT_EQ(set.rules.back(), (Rule{"word99", "w99"}));
  // Five more distinct rules, a duplicate and a note: all counted once each.
  EXPECT_EQ(set.invalidRuleCount, 7);

  VoiceReplacementEngine two({2, 64, 512, 16000, 16000, 64000, 100000, 8192});
  EXPECT_EQ(two.parseRules("a=>1\nb=>2\nc=>3").rules.size(), 2u);
}

TEST(VoiceReplacementParserTest, SideLengthBounds) {
  auto engine = sessionEngine();
  const std::string family = "👨‍👩‍👧‍👦";  // one character of seven scalars
  struct Case {
    const char* name;
    std::string source;
    std::string replacement;
    bool accepted;
  };
  const Case cases[] = {
      {"64-character spoken side", std::string(64, 's'), "w", true},
      {"65-character spoken side", std::string(65, 's'), "w", false},
      {"36 characters but 252 scalars", repeatPiece(family, 36), "w", true},
      {"37 characters but 259 scalars", repeatPiece(family, 37), "w", false},
      {"512-character written side", "s", std::string(512, 'w'), true},
      {"513-character written side", "s", std::string(513, 'w'), false},
      {"512 characters of combined letters", "s", repeatPiece("e\u0301", 512), true},
  };
  for (const auto& c : cases) {
    auto set = engine.parseRules(c.source + " => " + c.replacement);
    EXPECT_EQ(set.rules.size(), c.accepted ? 1u : 0u) << c.name;
    EXPECT_EQ(set.invalidRuleCount, c.accepted ? 0 : 1) << c.name;
  }

  VoiceReplacementEngine small({100, 3, 4, 16000, 16000, 64000, 100000, 8192});
  EXPECT_EQ(small.parseRules("abc => wxyz").rules.size(), 1u);
  EXPECT_EQ(small.parseRules("abcd => w").invalidRuleCount, 1);
  EXPECT_EQ(small.parseRules("a => vwxyz").invalidRuleCount, 1);
}

}  // namespace
}  // namespace kiv
