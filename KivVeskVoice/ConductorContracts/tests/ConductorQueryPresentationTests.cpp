#include "QueryResultFixtures.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace testing_support;
using Kind = KnowledgeSearchOutput::Kind;

class ConductorQueryPresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VoiceL10n::setTable({});
    VoiceL10n::setLocale("en_US");
  }
  void TearDown() override {
    VoiceL10n::setTable({});
    VoiceL10n::setLocale("en_US");
  }
};

TEST_F(ConductorQueryPresentationTest, SummaryByCaseAndFirstMatchingRow) {
  const auto handoff = url("https://search.example.com/search?q=tokyo");
  struct Case {
    const char* name;
    ConductorQueryOutput output;
    std::string expected;
  };
  const Case cases[] = {
      {"file search", LocalFileSearchOutput{"budget 2024", true}, "Searching Finder for “budget 2024”."},
      {"weather, whole degrees", weather(21.0), "Tokyo: Clear sky, 21°C"},
      {"weather, one fraction digit", weather(21.46), "Tokyo: Clear sky, 21.5°C"},
      {"weather, a half rounds to even (down)", weather(21.25), "Tokyo: Clear sky, 21.2°C"},
      {"weather, a half rounds to even (up)", weather(21.75), "Tokyo: Clear sky, 21.8°C"},
      {"weather, below zero", weather(-3.04), "Tokyo: Clear sky, -3°C"},
      {"song with artist", song("Artist"), "“Title” by Artist"},
      {"song, artist absent", song(std::nullopt), "Song: Title"},
      {"song, artist empty", song(""), "Song: Title"},
      {"fact", knowledge(Kind::fact, {item("Tokyo", "Capital of Japan."), item("Kyoto", "Old capital.")}),
       "Capital of Japan."},
      {"fact whose first snippet is empty", knowledge(Kind::fact, {item("Tokyo", ""), item("Kyoto", "Old capital.")}),
       ""},
      {"general web with items and a hand-off", knowledge(Kind::generalWeb, {item("Page", "A snippet.")}, handoff),
       "A snippet."},
      {"latest news", knowledge(Kind::latestNews, {item("Rates unchanged", "The bank held rates.")}),
       "Latest news: Rates unchanged"},
      {"news hand-off without items", knowledge(Kind::latestNews, {}, handoff), "No verified result was found."},
      {"fact hand-off without items", knowledge(Kind::fact, {}, handoff), "No verified result was found."},
      {"general web hand-off without items", knowledge(Kind::generalWeb, {}, handoff),
       "The web search was opened in your browser."},
      {"general web without items or hand-off", knowledge(Kind::generalWeb, {}), "No verified result was found."},
  };
  for (const Case& c : cases) EXPECT_EQ(result(c.output).localizedSummary(), c.expected) << c.name;
}

TEST_F(ConductorQueryPresentationTest, TemperatureUsesTheLocalesDecimalSeparator) {
  VoiceL10n::setLocale("de_DE");
  EXPECT_EQ(result(weather(21.5)).localizedSummary(), "Tokyo: Clear sky, 21,5°C");
  EXPECT_EQ(result(weather(21.0)).localizedSummary(), "Tokyo: Clear sky, 21°C");
}

TEST_F(ConductorQueryPresentationTest, ConditionWordByFirstMatchingFragmentInAnyLetterCase) {
  struct Case {
    const char* code;
    const char* word;
  };
  const Case cases[] = {
      {"isolatedThunderstorms", "Thunderstorms"},
      {"heavySnowThunder", "Thunderstorms"},  // thunder wins whatever else the code holds
      {"mixedRainAndSnow", "Snow"},          // snow comes before rain
      {"blowingSnow", "Snow"},
      {"freezingRain", "Rain"},
      {"sleet", "Rain"},
      {"foggy", "Fog"},
      {"mostlyCloudy", "Cloudy"},
      {"overcast", "Cloudy"},
      {"mostlyClear", "Clear sky"},
      {"fair", "Clear sky"},
      {"drizzle", "Current conditions"},
      {"haze", "Current conditions"},
      {"", "Current conditions"},
      {"CLEAR", "Clear sky"},
      {"clear", "Clear sky"},
      {"ThUnDeR", "Thunderstorms"},
      {"HEAVYRAIN", "Rain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result(weather(10, c.code)).localizedSummary(), std::string("Tokyo: ") + c.word + ", 10°C") << c.code;
  }
}

TEST_F(ConductorQueryPresentationTest, TitleByCaseAndKind) {
  struct Case {
    ConductorQueryOutput output;
    const char* title;
  };
  const Case cases[] = {
      {LocalFileSearchOutput{"x", true}, "Local file search"},
      {weather(), "Weather"},
      {song(), "Song identified"},
      {knowledge(Kind::fact, {}), "Answer with sources"},
      {knowledge(Kind::latestNews, {}), "Latest news"},
      {knowledge(Kind::generalWeb, {}), "Web search"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.output.resultTitle(), c.title) << c.output.caseName();
}

TEST_F(ConductorQueryPresentationTest, FixedTextsAreLookedUpAndResultValuesAreNot) {
  VoiceL10n::setTable({
      {"Weather", "Wetter"},
      {"Clear sky", "Klar"},
      {"%@: %@, %@°C", "%1$@ (%2$@): %3$@ °C"},
      {"Latest news", "Nachrichten"},
      {"Song: %@", "Lied: %@"},
  });
  EXPECT_EQ(ConductorQueryOutput(weather()).resultTitle(), "Wetter");
  EXPECT_EQ(result(weather()).localizedSummary(), "Tokyo (Klar): 21 °C");
  EXPECT_EQ(result(knowledge(Kind::latestNews, {item("Weather", "x")})).localizedSummary(), "Nachrichten: Weather");
  // A title that happens to equal a key is shown as it is.
  auto named = song(std::nullopt);
  named.title = "Weather";
  EXPECT_EQ(result(named).localizedSummary(), "Lied: Weather");
  EXPECT_EQ(result(knowledge(Kind::fact, {item("Clear", "Clear")})).localizedSummary(), "Clear");
  // Keys the table lacks show the English key.
  EXPECT_EQ(ConductorQueryOutput(song()).resultTitle(), "Song identified");
  EXPECT_EQ(result(weather(5, "haze")).localizedSummary(), "Tokyo (Current conditions): 5 °C");
  EXPECT_EQ(result(knowledge(Kind::generalWeb, {})).localizedSummary(), "No verified result was found.");
}

}  // namespace
}  // namespace kiv
