// What a fact question asks about and in which language it is asked: tables of questions in the
// seven languages, with the phrasings that must and must not count.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/WikidataFactIntent.h"
#include "platform/sim/SimulatedSystemLocale.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Property = WikidataFactIntent::Property;

WikidataFactIntent elevationOf(std::string subject) { return {std::move(subject), Property::elevation}; }
WikidataFactIntent general(std::string subject) { return {std::move(subject), std::nullopt}; }

TEST(WikidataFactIntentTest, ElevationPhrasingsGiveTheirSubjectAndEverythingElseIsGeneral) {
  std::string chineseName;
  for (int i = 0; i < 161; ++i) chineseName += "山";
  struct Case {
    std::string text;
    WikidataFactIntent expected;
  };
  const std::vector<Case> cases = {
      // Japanese suffixes, the subject trimmed; a suffix that leaves nothing lets the later
      // steps run.
      {"富士山の標高は？", elevationOf("富士山")},
      {"富士山の高さはどのくらいですか", elevationOf("富士山")},
      {"  富士山 の標高は?\n", elevationOf("富士山")},
      {"富士山の高さ", elevationOf("富士山")},
      {"の標高", general("の標高")},
      {"の高さは？", general("の高さは？")},
      // Compared as characters: a decomposed voiced kana matches the composed suffix.
      {"富士山の高さはと\u3099のくらいですか", elevationOf("富士山")},
      // English: tested lower-cased, cut from the text as spoken.
      {"How high is Mount Everest?", elevationOf("Mount Everest")},
      {"HOW HIGH IS K2 ？", elevationOf("K2")},
      {"how high is ?", general("how high is ?")},
      {"how high is", general("how high is")},
      {"Mount Fuji elevation", elevationOf("Mount Fuji")},
      {"Mount Fuji Elevation", elevationOf("Mount Fuji")},
      {"Mount Fuji elevation?", general("Mount Fuji elevation?")},
      {"Eiffel Tower height", elevationOf("Eiffel Tower")},
      {" height", general("height")},
      // The patterns, case-insensitive, only when they cover the whole text.
      {"珠穆朗玛峰有多高", elevationOf("珠穆朗玛峰")},
      {"富士山的海拔是多少", elevationOf("富士山")},
      {"泰山的高度", elevationOf("泰山")},
      {chineseName + "有多高", general(chineseName + "有多高")},
      {"한라산의 높이는 얼마예요", elevationOf("한라산")},
      {"백두산 해발", elevationOf("백두산")},
      {"Wie hoch ist die Zugspitze?", elevationOf("Zugspitze")},
      {"WIE HOCH IST der Brocken", elevationOf("Brocken")},
      {"welche Höhe hat Mount Everest", elevationOf("Mount Everest")},
      {"quelle est la hauteur du Mont Blanc ?", elevationOf("Mont Blanc")},
      {"Quelle est l’altitude de la Meije", elevationOf("Meije")},
      {"quelle est la hauteur Mont Blanc", general("quelle est la hauteur Mont Blanc")},
      {"cuánto mide el Aconcagua?", elevationOf("Aconcagua")},
      {"Qué altura tiene la Torre Eiffel", elevationOf("Torre Eiffel")},
      {"cuál es la altura de Teide", elevationOf("Teide")},
      // Not at the start: the pattern's first match does not cover the text.
      {"¿Cuánto mide el Aconcagua?", general("¿Cuánto mide el Aconcagua?")},
      {"Sag mir, wie hoch ist die Zugspitze", general("Sag mir, wie hoch ist die Zugspitze")},
      {"Who was Albert Einstein?", general("Who was Albert Einstein?")},
      {"  Mount Everest \t", general("Mount Everest")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WikidataFactIntent::parse(c.text), c.expected);
  }
}

TEST(KnowledgeSearchLanguageTest, TheFirstRuleThatFiresDecides) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"How high is Mount Everest?", "en"},
      {"Mount Everest", "en"},
      // "was" alone is German only without an English question word.
      {"Who was Albert Einstein?", "en"},
      {"When was the Eiffel Tower built?", "en"},
      {"what was the Berlin Wall", "en"},
      {"HOW was Rome founded", "en"},
      {"Was ist die Zugspitze?", "de"},
      {"Was kostet Berlin", "de"},
      {"Wie hoch ist die Zugspitze?", "de"},
      {"Who was Goethe, wie alt wurde er", "de"},
      {"Höhe Mount Everest", "de"},
      // Words, not parts of words.
      {"Washington", "en"},
      {"the wow factor", "en"},
      // Width folded to ordinary letters, accents kept.
      {"ＷＩＥ ＨＯＣＨ ＩＳＴ die Zugspitze", "de"},
      {"Ｗａｓ ｉｓｔ das", "de"},
      {"Straße nach Rom", "de"},
      {"Who was born in the Straße?", "de"},
      {"quelle est la hauteur du Mont Blanc ?", "fr"},
      {"Où est Paris", "fr"},
      {"¿Dónde está Lima?", "es"},
      {"¡Lima!", "es"},
      {"Quién fue Colón", "es"},
      {"Quien fue Colon", "en"},
      {"por qué brilla el sol", "es"},
      // Kana and Hangul win over every other rule.
      {"富士山の標高は？", "ja"},
      {"Wie hoch ist die エベレスト", "ja"},
      {"한라산 높이", "ko"},
      {"Wie hoch ist 한라산", "ko"},
  };
  SimulatedSystemLocale locale;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KnowledgeSearchService::preferredWikiLanguage(c.text, locale), c.expected);
  }
}

TEST(KnowledgeSearchLanguageTest, ChineseCharactersAloneFollowTheFirstPreferredLanguage) {
  struct Case {
    std::vector<std::string> preferred;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"ja-JP"}, "ja"},
      {{"ja"}, "ja"},
      {{"-ja-JP"}, "ja"},
      {{"zh-Hans-CN"}, "zh"},
      {{"en-US", "ja-JP"}, "zh"},
      {{}, "zh"},
      {{"-"}, "zh"},
      {{""}, "zh"},
      {{"jap"}, "zh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred.empty() ? "(none)" : c.preferred.front());
    SimulatedSystemLocale locale(c.preferred);
    EXPECT_EQ(KnowledgeSearchService::preferredWikiLanguage("富士山", locale), c.expected);
    // German words come first.
    EXPECT_EQ(KnowledgeSearchService::preferredWikiLanguage("Wie hoch ist 富士山", locale), "de");
  }
}

}  // namespace
}  // namespace kiv
