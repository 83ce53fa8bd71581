#include "textcore/CleanupUnit.h"
#include "textcore/VoiceCleanupEngine.h"

#include <gtest/gtest.h>

#include <optional>

namespace kiv {
namespace {

using M = VoiceFidelityMode;
using L = VoiceLanguage;

struct CleanupCase {
  std::string input;
  M mode;
  L language;
  std::string text;
  std::int64_t removed;
  std::optional<L> detected = std::nullopt;  // the language given, unless that is automatic
};

void expectCleanups(const VoiceCleanupEngine& engine, const std::vector<CleanupCase>& cases) {
  for (const auto& c : cases) {
    const VoiceCleanupResult result = engine.process(c.input, c.mode, c.language);
    EXPECT_EQ(result.text, c.text) << "input: " << c.input;
    EXPECT_EQ(result.detectedLanguage, c.detected.value_or(c.language)) << "input: " << c.input;
    EXPECT_EQ(result.removedFillerCount, c.removed) << "input: " << c.input;
    EXPECT_EQ(result.mode, c.mode);
    EXPECT_FALSE(result.wasInputTruncated);
    EXPECT_EQ(engine.cleanup(c.input, c.mode, c.language), c.text);
  }
}

const VoiceCleanupEngine kEngine{VoiceCleanupEngine::Configuration(16000)};

TEST(VoiceCleanupEngine, RawModeOnlyResolvesTheLanguage) {
  expectCleanups(kEngine, {
      {"  Um,  hello ,world \n", M::raw, L::english, "  Um,  hello ,world \n", 0, L::english},
      {"えーと、 今日は", M::raw, L::automatic, "えーと、 今日は", 0, L::japanese},
  });
}

TEST(VoiceCleanupEngine, ResolvesAutomaticLanguageFromTheText) {
  expectCleanups(kEngine, {
      {"", M::clean, L::automatic, "", 0, L::other},
      {"12 34", M::clean, L::automatic, "12 34", 0, L::other},
      {"Привет", M::clean, L::automatic, "Привет", 0, L::other},
      {"ñ", M::clean, L::automatic, "ñ", 0, L::english},
      // One kana decides Japanese even in mostly English text; fillers then follow Japanese rules.
      {"um, mostly English ｱ", M::clean, L::automatic, "um、mostly English ｱ", 0, L::japanese},
      // A given language is kept whatever the text.
      {"今日は", M::clean, L::english, "今日は", 0, L::english},
  });
  EXPECT_EQ(VoiceCleanupEngine::resolve("{}~", L::automatic), L::english);  // Latin block punctuation
}

TEST(VoiceCleanupEngine, RemovesEnglishFillersByMode) {
  expectCleanups(kEngine, {
      {"Um, I think so", M::clean, L::english, "I think so", 1},
      {"I think, uh, yes", M::clean, L::english, "I think, yes", 1},
      {"Uh, umbrella", M::clean, L::english, "umbrella", 1},
      // Only a following comma goes along. An all-capital "UM" is an acronym token, so it stays.
      {"UM, uh, erm. so", M::clean, L::english, "UM,. so", 2},
      {"Hmm, ok", M::clean, L::english, "Hmm, ok", 0},
      {"Hmm, ok mmm", M::polished, L::english, "Ok", 2},
      // A word with a protected character is kept: here the e-mail address.
      {"um@kiv.app um", M::clean, L::english, "um@kiv.app", 1},
      // Other languages remove nothing.
      {"Um, yes", M::clean, L::other, "Um, yes", 0},
  });
}

TEST(VoiceCleanupEngine, NormalizesWhitespaceControlsAndPunctuationSpacing) {
  expectCleanups(kEngine, {
      {"hello ,world", M::clean, L::english, "hello, world", 0},
      {"really ?", M::clean, L::english, "really?", 0},
      {"( note )", M::clean, L::english, "(note)", 0},
      {"  a\tb\n\nc   d \r\n", M::clean, L::english, "a b c d", 0},
      {"a\u200Bb\u0007c\uFEFF", M::clean, L::english, "abc", 0},
      // A character carrying a control scalar inside it stays.
      {"a\u200D b", M::clean, L::english, "a\u200D b", 0},
      // Characters compare by canonical equivalence: U+037E is a semicolon.
      {"wait \u037Ereally", M::clean, L::english, "wait\u037E really", 0},
      // No space is added after a mark for other languages.
      {"Привет ,мир", M::clean, L::other, "Привет,мир", 0},
  });
}

TEST(VoiceCleanupEngine, LeavesProtectedTokensAlone) {
  expectCleanups(kEngine, {
      {"pay $ 100 now", M::clean, L::english, "pay $ 100 now", 0},
      {"pi is 3.14,ok", M::clean, L::english, "pi is 3.14, ok", 0},
      {"see file.txt ,then www.kiv.app/a?b", M::clean, L::english, "see file.txt, then www.kiv.app/a?b", 0},
      {"価格は 1,000 円", M::clean, L::japanese, "価格は 1,000 円", 0},
  });
}

TEST(VoiceCleanupEngine, CapitalizesEnglishSentenceStartsWhenPolished) {
  expectCleanups(kEngine, {
      {"hello. how are you", M::polished, L::english, "Hello. How are you", 0},
      {"hello. how are you", M::clean, L::english, "hello. how are you", 0},
      {"2 cats. ok", M::polished, L::english, "2 cats. Ok", 0},
      {"(yes) no! éclair? \"quoted\"", M::polished, L::english, "(Yes) no! éclair? \"Quoted\"", 0},
      {"see file.txt now", M::polished, L::english, "See file.txt now", 0},
  });
}

TEST(VoiceCleanupEngine, RemovesJapaneseFillersAndSpacing) {
  expectCleanups(kEngine, {
      {"えーと、今日は", M::clean, L::japanese, "今日は", 1},
      {"今日は いい 天気", M::clean, L::japanese, "今日はいい天気", 0},
      {"あのー  明日 , えっと 行きます", M::clean, L::japanese, "明日、行きます。", 2},
      {"うーん、そうね", M::clean, L::japanese, "うーん、そうね", 0},
      {"うーん、そうね んー", M::polished, L::japanese, "そうね", 2},
      // Phrases match inside longer text too.
      {"それでそのーやつ", M::clean, L::japanese, "それでやつ", 1},
  });
}

TEST(VoiceCleanupEngine, CutsInputToTheBoundInEveryMode) {
  const std::string longText(16001, '-');
  for (M mode : VoiceFidelityModes::allCases) {
    const auto result = kEngine.process(longText, mode, L::automatic);
    EXPECT_EQ(result.text, std::string(16000, '-'));
    EXPECT_TRUE(result.wasInputTruncated);
  }
  EXPECT_FALSE(kEngine.process(std::string(16000, '-'), M::clean, L::automatic).wasInputTruncated);

  // The cut counts scalars, so it may split a character; text past it is not examined at all.
  const VoiceCleanupEngine small{VoiceCleanupEngine::Configuration(3)};
  auto cut = small.process("e\u0301x Um", M::clean, L::automatic);
  EXPECT_EQ(cut.text, "e\u0301x");
  EXPECT_TRUE(cut.wasInputTruncated);
  EXPECT_EQ(small.process("ab 日本", M::raw, L::automatic).detectedLanguage, L::english);
}

TEST(VoiceCleanupEngine, ConfigurationClampsTheBound) {
  EXPECT_EQ(VoiceCleanupEngine::Configuration(0).maxInputScalars(), 1);
  EXPECT_EQ(VoiceCleanupEngine::Configuration(-7).maxInputScalars(), 1);
  EXPECT_EQ(VoiceCleanupEngine::Configuration(200000).maxInputScalars(), 100000);
  EXPECT_EQ(VoiceCleanupEngine::Configuration(16000), VoiceCleanupEngine::Configuration(16000));
}

TEST(CleanupUnit, ClassifiesWholeCharacters) {
  struct Case {
    std::string character;
    bool whitespace, unsafeControl, englishWord, beginsWord, japanese;
  };
  const Case cases[] = {
      {" ", true, false, false, false, false},
      {"\r\n", true, true, false, false, false},  // one character, both scalars white space
      {"\u3000", true, false, false, false, false},
      {"\u200B", false, true, false, false, false},
      {"\uE000", false, true, false, false, false},  // private use
      {"a\u200D", false, false, false, true, false},
      {"e\u0301", false, false, true, true, false},
      {"'", false, false, true, false, false},
      {"\u2019", false, false, true, false, false},
      {"_", false, false, true, false, false},
      {"-", false, false, false, false, false},
      {"３", false, false, true, true, false},
      {"ｱ", false, false, true, true, true},
      {"ー", false, false, true, true, true},
      {"、", false, false, false, false, false},
      {"👍🏽", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const CleanupUnit unit(c.character);
    EXPECT_EQ(unit.isWhitespace(), c.whitespace) << c.character;
    EXPECT_EQ(unit.isUnsafeStandaloneControl(), c.unsafeControl) << c.character;
    EXPECT_EQ(unit.isEnglishWordCharacter(), c.englishWord) << c.character;
    EXPECT_EQ(unit.beginsWord(), c.beginsWord) << c.character;
    EXPECT_EQ(unit.isJapaneseText(), c.japanese) << c.character;
  }
}

TEST(CleanupUnit, ComparesCharactersByCanonicalEquivalence) {
  EXPECT_EQ(CleanupUnit("\u00E9"), CleanupUnit("e\u0301"));
  EXPECT_EQ(CleanupUnit("\u1E69"), CleanupUnit("s\u0323\u0307"));  // marks in either order
  EXPECT_EQ(CleanupUnit("s\u0323\u0307"), CleanupUnit("s\u0307\u0323"));
  EXPECT_NE(CleanupUnit("e"), CleanupUnit("e", true));
  EXPECT_NE(CleanupUnit("\u00E9"), CleanupUnit("e"));
  EXPECT_TRUE(CleanupUnit("\u037E").is(U';'));
  EXPECT_TRUE(CleanupUnit("\u212B").is(U'\u00C5'));  // the Angstrom sign is a letter A with ring
  EXPECT_FALSE(CleanupUnit("!\u0301").isIn(CleanupCharacterSets::closingMarks));
  EXPECT_EQ(textOf(cleanupUnitsOf("e\u0301👍🏽x")), "e\u0301👍🏽x");
  EXPECT_EQ(cleanupUnitsOf("e\u0301👍🏽x").size(), 3u);
  EXPECT_TRUE(matchesAt(cleanupUnitsOf("caf\u00E9!"), 2, cleanupUnitsOf("fe\u0301")));
  EXPECT_FALSE(matchesAt(cleanupUnitsOf("ab"), 1, cleanupUnitsOf("bc")));
}

}  // namespace
}  // namespace kiv
