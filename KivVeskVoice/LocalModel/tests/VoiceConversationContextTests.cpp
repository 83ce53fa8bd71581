#include "KivVeskVoice/LocalModel/VoiceConversationContext.h"

#include "RepeatedText.h"
#include "common/TextUnits.h"

#include <gtest/gtest.h>

namespace kiv {

struct VoiceConversationContextProbe {
  static std::set<std::string> searchTerms(std::string_view text) {
    return VoiceConversationContext::searchTerms(text);
  }
};

namespace {

using Context = VoiceConversationContext;

using testing::repeated;

VoiceConversationTurn turn(std::string question, std::string answer) {
  return {Uuid::random(), VoiceConversationClock::now(), std::move(question), std::move(answer)};
}

std::string excerpt(const VoiceConversationTurn& t) {
  return "\nPAST USER: " + t.question + "\nPAST ASSISTANT: " + t.answer + "\n";
}

// Ten turns: the four oldest talk about distinct subjects, the newest six about cooking.
VoiceConversation tenTurns() {
  VoiceConversation c;
  c.turns = {turn("Tell me about violins", "They have four strings."), turn("What is a glacier?", "Slow ice."),
             turn("And violins in Cremona?", "Stradivari worked there."), turn("Largest desert?", "Antarctica.")};
  for (int i = 0; i < 6; ++i) c.turns.push_back(turn("Soup recipe " + std::to_string(i), "Boil water."));
  return c;
}

TEST(VoiceConversationContext, BytePrefixNeverSplitsACharacter) {
  const struct {
    std::string_view text;
    std::int64_t limit;
    std::string_view prefix;
  } cases[] = {
      {"a\xC3\xA9"
       "b",
       2, "a"},  // é takes two bytes
      {"a\xC3\xA9"
       "b",
       3, "a\xC3\xA9"},
      {"🎤x", 3, ""},  // a four-byte emoji under three bytes
      {"🎤x", 4, "🎤"},
      {"abc", 0, ""},
      {"abc", -1, ""},
      {"abc", 99, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Context::bytePrefix(c.text, c.limit), c.prefix) << c.text << " " << c.limit;
}

TEST(VoiceConversationContext, TermsAreFoldedWordsAndCharacterPairs) {
  using Terms = std::set<std::string>;
  EXPECT_EQ(VoiceConversationContextProbe::searchTerms("Example"),
            (Terms{"example", "ex", "xa", "am", "mp", "pl", "le"}));
  EXPECT_EQ(VoiceConversationContextProbe::searchTerms("CAFÉ, a café!"), (Terms{"cafe", "ca", "af", "fe"}));
  EXPECT_EQ(VoiceConversationContextProbe::searchTerms("東京駅 x 42"), (Terms{"東京駅", "東京", "京駅", "42"}));
  EXPECT_EQ(VoiceConversationContextProbe::searchTerms("a b-c ?"), Terms{});
  // Pairs come from the first 512 characters of a word only.
  auto long_ = VoiceConversationContextProbe::searchTerms(std::string(600, 'a') + "bc");
  EXPECT_FALSE(long_.contains("bc"));
  EXPECT_TRUE(long_.contains("aa"));
}

TEST(VoiceConversationContext, TermsOfTextWithAndWithoutCombiningMarksFoldAlike) {
  // A trailing lone accent sends the whole text through the full fold; plain text is folded a
  // character at a time. Both must give the same terms.
  for (std::string_view text : {"Ｃａｆé au lait", "Straße ǅemal İstanbul ﬁle", "Ωμέγα ΣΊΣΥΦΟΣ", "東京タワーがぎぐ",
                                "ｶﾞｷﾞ half width", "no\u00A0break 42nd"}) {
    auto plain = VoiceConversationContextProbe::searchTerms(text);
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(plain, VoiceConversationContextProbe::searchTerms(std::string(text) + " \xCC\x81")) << text;
  }
  EXPECT_EQ(VoiceConversationContextProbe::searchTerms("CAFE\xCC\x81"),
            VoiceConversationContextProbe::searchTerms("café"));
}

TEST(VoiceConversationContext, SmallBudgetsGiveNothingAndTheFirstExcerptShrinksToFit) {
  VoiceConversation c;
  c.turns = {turn("old question", "old answer"), turn(repeated("q", 300), repeated("ä", 300))};
  for (std::int64_t budget : {-5, 0, 110}) EXPECT_EQ(Context::select(c, "anything", budget).text, "") << budget;

  // 111 bytes: one excerpt of the newest turn, question part 40 bytes, answer part 41 bytes
  // rounded down to whole two-byte characters.
  auto one = Context::select(c, "anything", 111).text;
  EXPECT_EQ(one, "\nPAST USER: " + repeated("q", 40) + "\nPAST ASSISTANT: " + repeated("ä", 20) + "\n");
  EXPECT_LE(one.size(), 111u);

  auto all = Context::select(c, "anything", 100000).text;
  EXPECT_EQ(all, excerpt(c.turns[0]) + excerpt(c.turns[1]));
}

TEST(VoiceConversationContext, RecentTurnsComeFirstThenTheMostRelevantOlderOnes) {
  auto c = tenTurns();
  auto recent = [&] {
    std::string s;
    for (std::size_t i = 4; i < 10; ++i) s += excerpt(c.turns[i]);
    return s;
  }();
  // No shared term with the four oldest: only the newest six.
  EXPECT_EQ(Context::select(c, "Zzyzx", 100000).text, recent);
  // One letter has no terms at all.
  EXPECT_EQ(Context::select(c, "x", 100000).text, recent);
  // The first and third turns match "violins" equally; both are taken, oldest first, and accents
  // and case do not matter.
  EXPECT_EQ(Context::select(c, "VÍOLINS", 100000).text, excerpt(c.turns[0]) + excerpt(c.turns[2]) + recent);
  // Room for one more excerpt after the recent six: the later of the two equal turns wins...
  auto budget = static_cast<std::int64_t>(recent.size()) + 150;
  EXPECT_EQ(Context::select(c, "violins", budget).text, excerpt(c.turns[2]) + recent);
  // ...and a higher score beats a later position.
  EXPECT_EQ(Context::select(c, "Tell me more about violins", budget).text, excerpt(c.turns[0]) + recent);
}

TEST(VoiceConversationContext, AtMostFourRelevantTurnsAndAllTurnsOfAShortConversation) {
  VoiceConversation c;
  for (int i = 0; i < 12; ++i) c.turns.push_back(turn("piano lesson " + std::to_string(i), "ok"));
  auto text = Context::select(c, "piano", 100000).text;
  // Six recent turns plus the four latest of the six older ones that match.
  std::string expected;
  for (int i = 2; i < 12; ++i) expected += excerpt(c.turns[static_cast<std::size_t>(i)]);
  EXPECT_EQ(text, expected);

  c.turns.resize(5);
  std::string five;
  for (const auto& t : c.turns) five += excerpt(t);
  EXPECT_EQ(Context::select(c, "unrelated", 100000).text, five);
}

TEST(VoiceConversationContext, AJapaneseQuestionMatchesByCharacterPairs) {
  VoiceConversation c;
  c.turns = {turn("明日は東京タワーに行きます", "いいですね"), turn("天気はどう", "晴れです")};
  for (int i = 0; i < 6; ++i) c.turns.push_back(turn("recent " + std::to_string(i), "fine"));
  auto text = Context::select(c, "東京の夜景", 100000).text;
  EXPECT_EQ(text.find("天気"), std::string::npos);
  EXPECT_EQ(text.rfind(excerpt(c.turns[0]), 0), 0u) << text;
}

TEST(VoiceConversationContext, ALongQuestionIsCutToHalfTheCapAndTheAnswerKeepsTheRest) {
  VoiceConversation c;
  c.turns = {turn(repeated("日", 400), "Short answer.")};  // 1200 bytes of question
  auto text = Context::select(c, "", 12000).text;
  // Cap 1600: the question keeps whole characters within 800 bytes.
  EXPECT_EQ(text, "\nPAST USER: " + repeated("日", 266) + "\nPAST ASSISTANT: Short answer.\n");
}

TEST(VoiceConversationContext, TheTextNeverExceedsTheBudget) {
  VoiceConversation c;
  for (int i = 0; i < 20; ++i)
    c.turns.push_back(turn(repeated("wörd ", static_cast<std::size_t>(37 * i % 400)) + "🎤",
                           repeated("答え", static_cast<std::size_t>(53 * i % 700))));
  for (std::int64_t budget = 0; budget <= 14000; budget += 97) {
    auto text = Context::select(c, "wörd 答え", budget).text;
    EXPECT_LE(static_cast<std::int64_t>(text.size()), budget);
    EXPECT_TRUE(isValidUtf8(text));
  }
}

}  // namespace
}  // namespace kiv
