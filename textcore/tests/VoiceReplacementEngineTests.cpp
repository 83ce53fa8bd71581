#include "textcore/VoiceReplacementEngine.h"

#include "common/TextUnits.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Config = VoiceReplacementEngine::Configuration;

Config sessionConfig() { return Config(100, 64, 512, 16000, 16000, 64000, 100000, 8192); }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  const char* name;
  std::string rules;
  std::string input;
  std::string output;
  std::int64_t applied;
};

void expectCases(const VoiceReplacementEngine& engine, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    auto result = engine.apply(c.input, std::string_view(c.rules));
    EXPECT_EQ(result.text, c.output) << c.name;
    EXPECT_EQ(result.appliedCount, c.applied) << c.name;
    EXPECT_FALSE(result.wasRejectedForOutputLimit) << c.name;
  }
}

TEST(VoiceReplacementEngineTest, MatchesWholeWordsIgnoringCaseAccentsAndWidth) {
  expectCases(VoiceReplacementEngine(sessionConfig()),
              {
                  {"word boundaries and case", "cat => dog", "cat, catalog and Cat", "dog, catalog and dog", 2},
                  // Reading the character after a match once read a character's facts after they moved.
                  {"several rules over many characters", "cat => dog\nteh => the", "the cat sat on teh mat",
                   "the dog sat on the mat", 2},
                  {"replacement kept as written", "dog => doG", "dog Dog", "doG doG", 2},
                  {"accents", "cafe => coffee", "Café or cafe\u0301?", "coffee or coffee?", 2},
                  {"accented spoken side", "café => coffee", "a cafe", "a coffee", 1},
                  {"full-width text", "cat => dog", "ｃａｔ and Ｃａｔ", "dog and dog", 2},
                  {"full-width spoken side", "ｃａｔ => dog", "Cat", "dog", 1},
                  {"folded text longer than the match", "strasse => street", "Straße 5", "street 5", 1},
                  {"no match in a word", "cat => dog", "concatenate scatter", "concatenate scatter", 0},
                  {"underscore is a word character", "cat => dog", "_cat cat_", "_cat cat_", 0},
                  {"multi-word spoken side", "new york => NY", "I love New  York and new york", "I love New  York and NY",
                   1},
                  {"punctuation needs no boundary", "(c) => ©", "abc(c)def", "abc©def", 1},
                  {"symbols match literally", "-> => →", "a->b", "a→b", 1},
                  // A lone mark folds to nothing: the rule starts only where the text has one.
                  {"spoken side that starts with a lone mark", "\u0301b => X", "\u0301b b", "X b", 1},
                  {"empty transcript", "cat => dog", "", "", 0},
              });
}

TEST(VoiceReplacementEngineTest, JapaneseTextHasNoWordSpaces) {
  expectCases(VoiceReplacementEngine(sessionConfig()),
              {
                  {"kanji inside a run", "東京 => Tokyo", "私は東京都に住む", "私はTokyo都に住む", 1},
                  {"kana inside a run", "ありがとう => 感謝", "どうもありがとうございます", "どうも感謝ございます", 1},
                  {"Latin next to kana needs a boundary", "ok => okay", "これはokです", "これはokです", 0},
                  {"Latin between spaces matches", "ok => okay", "これは ok です", "これは okay です", 1},
                  {"voicing mark decides the word", "か => ka", "がか", "がka", 1},
                  {"match never ends inside a character", "か => ka", "か\u3099", "か\u3099", 0},
                  {"half-width kana is a width form", "ガスA => gas", "ｶﾞｽa", "gas", 1},
              });
}

TEST(VoiceReplacementEngineTest, LongerSpokenSideWinsAndReplacedTextIsFinal) {
  expectCases(VoiceReplacementEngine(sessionConfig()),
              {
                  {"longer rule first", "New York => NY\nNew York City => NYC", "New York City and New York",
                   "NYC and NY", 2},
                  {"longer rule last", "New York City => NYC\nNew York => NY", "New York City and New York",
                   "NYC and NY", 2},
                  {"replacement not matched again", "a => b\nb => c", "a b", "b c", 2},
                  {"matches never overlap", "ab ab => X", "ab ab ab", "X ab", 1},
                  {"emoji sequence stays whole", "👍 => +1", "👍🏽 👍", "👍🏽 +1", 1},
              });
}

TEST(VoiceReplacementEngineTest, TiesGoToMoreUnitsThenEarlierRule) {
  VoiceReplacementEngine engine(sessionConfig());
  // Rule sets built by hand can hold spoken sides that fold alike; the parser never makes them.
  VoiceReplacementRuleSet sameLength{{{"cat", "first"}, {"CAT", "second"}}, 0};
  EXPECT_EQ(engine.apply("Cat", sameLength).text, "first");
  VoiceReplacementRuleSet swapped{{{"CAT", "second"}, {"cat", "first"}}, 0};
  EXPECT_EQ(engine.apply("Cat", swapped).text, "second");
  VoiceReplacementRuleSet moreUnits{{{"é", "composed"}, {"e\u0301", "decomposed"}}, 0};
  EXPECT_EQ(engine.apply("é", moreUnits).text, "decomposed");
}

TEST(VoiceReplacementEngineTest, ProtectedTokensAreNeverChanged) {
  expectCases(VoiceReplacementEngine(sessionConfig()),
              {
                  {"inside a web address", "example => sample", "see https://example.com/example or example",
                   "see https://example.com/example or sample", 1},
                  {"inside an e-mail address", "bob => Robert", "mail bob@example.org, bob", "mail bob@example.org, Robert",
                   1},
                  {"an acronym", "dog => cat", "DOG dog", "DOG cat", 1},
                  {"a number", "5 => five", "room 25 at 5", "room 25 at 5", 0},
                  {"a hyphenated identifier", "known => famous", "well-known and known", "well-known and famous", 1},
                  {"match reaching into a token", "see file => X", "see file.txt", "see file.txt", 0},
                  {"token at the very start", "com => X", "example.com com", "example.com X", 1},
              });
}

TEST(VoiceReplacementEngineTest, LongTranscriptsKeepEveryMatch) {
  VoiceReplacementEngine engine(sessionConfig());
  // Repeats of odd lengths put matches and their neighbours at every offset within a word of
  // the boundary bit set.
  auto english = engine.apply(repeat("cat catalog, ", 700), std::string_view("cat => dog"));
  EXPECT_EQ(english.text, repeat("dog catalog, ", 700));
  EXPECT_EQ(english.appliedCount, 700);
  auto mixed = engine.apply(repeat("👍🏽東京 e\u0301 ", 500), std::string_view("東京 => Tokyo\ne => E"));
  EXPECT_EQ(mixed.text, repeat("👍🏽Tokyo E ", 500));
  EXPECT_EQ(mixed.appliedCount, 1000);
}

TEST(VoiceReplacementEngineTest, MalformedUtf8IsRepairedNotCopied) {
  VoiceReplacementEngine engine(sessionConfig());
  auto result = engine.apply("caf\xC3 cat \xFF東京", std::string_view("cat => dog\n東京 => Tokyo"));
  EXPECT_EQ(result.text, "caf\uFFFD dog \uFFFDTokyo");
  EXPECT_EQ(result.appliedCount, 2);
}

TEST(VoiceReplacementEngineTest, EmptyRuleSetAndInputBoundsPassThroughUnmarked) {
  VoiceReplacementEngine engine(sessionConfig());
  auto empty = engine.apply("cat", VoiceReplacementRuleSet{{}, 3});
  EXPECT_EQ(empty, (VoiceReplacementResult{"cat", 0, 3, false}));

  VoiceReplacementRuleSet rules{{{"cat", "dog"}}, 2};
  struct Bound {
    const char* name;
    std::string transcript;
  };
  const Bound bounds[] = {
      {"16001 characters", "cat " + std::string(15997, 'x')},
      {"64001 scalars in fewer characters", "cat " + repeat("e\u0301\u0302\u0303\u0304", 12800)},
      {"100001 UTF-16 units in fewer scalars", "cat " + repeat("👨‍👩‍👧", 12500)},
  };
  for (const auto& b : bounds) {
    auto result = engine.apply(b.transcript, rules);
    EXPECT_EQ(result, (VoiceReplacementResult{b.transcript, 0, 2, false})) << b.name;
  }
  // Just inside every bound the rule applies.
  std::string inside = "cat " + std::string(15996, 'x');
  EXPECT_EQ(engine.apply(inside, rules).appliedCount, 1);
}

TEST(VoiceReplacementEngineTest, OutputOverALimitReturnsTheInputMarked) {
  struct LimitCase {
    const char* name;
    Config config;
    std::string rules;
    std::string input;
  };
  const LimitCase cases[] = {
      {"characters", Config(100, 64, 512, 16000, 10, 64000, 100000, 8192), "a => aaaa", "a a a"},
      {"scalars", Config(100, 64, 512, 16000, 16000, 12, 100000, 8192), "x => 👨‍👩‍👧", "x x x"},
      {"UTF-16 units", Config(100, 64, 512, 16000, 16000, 64000, 20, 8192), "x => 👨‍👩‍👧", "x x x"},
      {"copied text alone", Config(100, 64, 512, 16000, 4, 64000, 100000, 8192), "zzz => y", "abcdef"},
      {"session limit of 16000 characters", sessionConfig(), "x => xy", repeat("x ", 8000)},
  };
  for (const auto& c : cases) {
    VoiceReplacementEngine engine(c.config);
    auto result = engine.apply(c.input, std::string_view(c.rules + "\nnote"));
    EXPECT_EQ(result, (VoiceReplacementResult{c.input, 0, 1, true})) << c.name;
  }
  // At the limit exactly the rewrite stands; one character more and it is refused.
  VoiceReplacementEngine exact(Config(100, 64, 512, 16000, 11, 64000, 100000, 8192));
  EXPECT_EQ(exact.apply("a a a", std::string_view("a => aaa")), (VoiceReplacementResult{"aaa aaa aaa", 3, 0, false}));
  VoiceReplacementEngine under(Config(100, 64, 512, 16000, 10, 64000, 100000, 8192));
  EXPECT_EQ(under.apply("a a a", std::string_view("a => aaa")), (VoiceReplacementResult{"a a a", 0, 0, true}));
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Rules that share a long beginning, over a transcript made of that beginning: each position
// starts a near match of every rule. The search must cost about the longest spoken side per
// character, however many rules there are (it once tried each rule in turn: 600 ms for 100
// such rules over 16,000 characters).
TEST(VoiceReplacementEngineTest, MatchingWorkDoesNotGrowWithTheNumberOfRules) {
  // 63 kana and a last character that differs from rule to rule.
  std::vector<std::string> latinEndings, kanaEndings;
  for (char c = 'a'; c <= 'z'; ++c) latinEndings.push_back(std::string(1, c));
  for (char c = '0'; c <= '9'; ++c) latinEndings.push_back(std::string(1, c));
  const auto scalar = [](char32_t c) {
    std::string text;
    appendScalar(text, c);
    return text;
  };
  for (char32_t c = U'ա'; latinEndings.size() < 60; ++c) latinEndings.push_back(scalar(c));
  for (char32_t c = U'ぃ'; kanaEndings.size() < 60; ++c) kanaEndings.push_back(scalar(c));
  struct Shape {
    const char* name;  // a folded match (the ending is a cased letter or a digit) or a literal one
    const std::vector<std::string>& endings;
  };
  const VoiceReplacementEngine engine(sessionConfig());
  for (const Shape& shape : {Shape{"folded", latinEndings}, Shape{"literal", kanaEndings}}) {
    const auto work = [&](std::size_t ruleCount, std::size_t characters) {
      std::string rules;
      for (std::size_t i = 0; i < ruleCount; ++i) rules += repeat("あ", 63) + shape.endings[i] + " => x\n";
      const auto ruleSet = engine.parseRules(rules);
      EXPECT_EQ(ruleSet.rules.size(), ruleCount) << shape.name;
      VoiceReplacementEngine::Work counted;
      const auto result = engine.apply(repeat("あ", characters), ruleSet, &counted);
      EXPECT_EQ(result.appliedCount, 0) << shape.name;
      return counted.matchingSteps;
    };
    const std::int64_t one = work(1, 2000);
    EXPECT_GE(one, 2000) << shape.name;
    EXPECT_LE(one, 2000 * 66) << shape.name;
    EXPECT_LE(work(60, 2000), one + one / 10) << shape.name << ": the work grew with the rules";
    EXPECT_LE(work(60, 4000), 2 * (one + one / 10)) << shape.name << ": the work grew faster than the text";
  }
}

}  // namespace
}  // namespace kiv
