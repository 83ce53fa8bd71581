#include "KivVeskVoice/ConductorContracts/ConductorActionExecuting.h"
#include "QueryResultFixtures.h"
#include "conductorcore/tests/ConductorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kiv {
namespace {

using namespace testing_support;

const std::string precomposed = "Caf\u00E9";   // é as one scalar
const std::string decomposed = "Cafe\u0301";  // e and a combining acute accent

TEST(ConductorQueryResultEqualityTest, ComparesTextsByCanonicalEquivalence) {
  auto a = song();
  auto b = song();
  a.title = precomposed;
  b.title = decomposed;
  a.genres = {precomposed};
  b.genres = {decomposed};
  a.artist = precomposed;
  b.artist = decomposed;
  EXPECT_EQ(a, b);
  EXPECT_EQ(result(a), result(b));

  b.title = "Cafe";
  EXPECT_NE(a, b) << "an accent removed is another text";

  auto itemA = item(precomposed, "x");
  auto itemB = item(decomposed, "x");
  EXPECT_EQ(itemA, itemB);
  // Two different malformed texts must not become equal through repair.
  EXPECT_NE(item("\xFF", "x"), item("\xFE", "x"));
}

TEST(ConductorQueryResultEqualityTest, ANotANumberFieldIsUnequalEvenToItsCopy) {
  const double nan = std::nan("");
  auto felt = weather();
  felt.apparentTemperatureCelsius = nan;
  const auto feltCopy = felt;
  EXPECT_NE(felt, feltCopy);
  EXPECT_NE(result(felt), result(feltCopy));

  auto air = weather(nan);
  EXPECT_NE(air, air);

  auto observed = weather();
  observed.observedAt = conductorDate(nan);
  EXPECT_NE(observed, observed);
}

TEST(ConductorQueryResultEqualityTest, EveryFieldTakesPart) {
  using Change = std::function<void(ConductorQueryResult&)>;
  struct Case {
    const char* name;
    ConductorQueryOutput output;
    Change change;
  };
  auto onWeather = [](std::function<void(WeatherLookupOutput&)> f) {
    return [f](ConductorQueryResult& r) { f(std::get<WeatherLookupOutput>(r.output.value)); };
  };
  auto onSong = [](std::function<void(SongRecognitionOutput&)> f) {
    return [f](ConductorQueryResult& r) { f(std::get<SongRecognitionOutput>(r.output.value)); };
  };
  auto onKnowledge = [](std::function<void(KnowledgeSearchOutput&)> f) {
    return [f](ConductorQueryResult& r) { f(std::get<KnowledgeSearchOutput>(r.output.value)); };
  };
  const auto fact = knowledge(KnowledgeSearchOutput::Kind::fact, {item("Tokyo", "Capital of Japan.")});
  const Case cases[] = {
      {"generatedAt", weather(), [](ConductorQueryResult& r) { r.generatedAt = conductorDate(1); }},
      {"expiresAt absent", weather(), [](ConductorQueryResult& r) { r.expiresAt.reset(); }},
      {"output case", weather(), [](ConductorQueryResult& r) { r.output = LocalFileSearchOutput{"Tokyo", true}; }},
      {"file query", LocalFileSearchOutput{"a", true},
       [](ConductorQueryResult& r) { std::get<LocalFileSearchOutput>(r.output.value).query = "b"; }},
      {"file accepted", LocalFileSearchOutput{"a", true},
       [](ConductorQueryResult& r) { std::get<LocalFileSearchOutput>(r.output.value).finderAcceptedQuery = false; }},
      {"resolved place", weather(), onWeather([](auto& w) { w.resolvedPlace = "Osaka"; })},
      {"humidity absent", weather(), onWeather([](auto& w) { w.relativeHumidityPercent.reset(); })},
      {"precipitation present", weather(), onWeather([](auto& w) { w.precipitationNextHourMillimeters = 0; })},
      {"provider", weather(), onWeather([](auto& w) { w.provider = WeatherLookupOutput::Provider::metNorway; })},
      {"attribution notice", weather(), onWeather([](auto& w) { w.attribution.notice = "CC BY 4.0"; })},
      {"attribution mark", weather(), onWeather([](auto& w) { w.attribution.markURL.reset(); })},
      {"artist empty, not absent", song(std::nullopt), onSong([](auto& s) { s.artist = ""; })},
      {"genre order", song(), onSong([](auto& s) { s.genres = {"Rock", "Pop"}; })},
      {"artwork link", song(), onSong([](auto& s) { s.artworkURL = url("https://img.example.com/a.png"); })},
      {"knowledge kind", fact, onKnowledge([](auto& k) { k.kind = KnowledgeSearchOutput::Kind::generalWeb; })},
      {"item snippet", fact, onKnowledge([](auto& k) { k.items[0].snippet = "Capital of Japan"; })},
      {"item publisher", fact, onKnowledge([](auto& k) { k.items[0].publisher = "Example News"; })},
      {"item date", fact, onKnowledge([](auto& k) { k.items[0].publishedAt = conductorDate(0); })},
      {"item source", fact, onKnowledge([](auto& k) { k.items[0].source = KnowledgeSearchItem::Source::brave; })},
      {"item link", fact, onKnowledge([](auto& k) { k.items[0].url = url("https://example.com/other"); })},
      {"one more item", fact, onKnowledge([](auto& k) { k.items.push_back(k.items[0]); })},
      {"hand-off", fact, onKnowledge([](auto& k) { k.browserHandoffURL = url("https://search.example.com/?q=x"); })},
  };
  for (const Case& c : cases) {
    const ConductorQueryResult original = result(c.output);
    ConductorQueryResult changed = original;
    EXPECT_EQ(changed, original) << c.name;
    c.change(changed);
    EXPECT_NE(changed, original) << c.name;
  }
}

TEST(ConductorExecutionResponseTest, ComparesReceiptThenResult) {
  const ConductorActionPlan plan = madePlan(PlanRequest{});
  const Uuid id = *Uuid::parse("6BA7B810-9DAD-41D1-80B4-00C04FD430C9");
  const ConductorActionReceipt receipt(id, plan, "WeatherKit", ConductorActionOutcome::completed,
                                       conductorDate(1700000000000.0));
  const ConductorExecutionResponse response{receipt, result(weather())};

  EXPECT_EQ(response, (ConductorExecutionResponse{receipt, result(weather())}));
  EXPECT_NE(response, (ConductorExecutionResponse{receipt, std::nullopt}));
  EXPECT_NE(response, (ConductorExecutionResponse{receipt, result(weather(22))}));
  const ConductorActionReceipt other(id, plan, "MET Norway", ConductorActionOutcome::completed,
                                     conductorDate(1700000000000.0));
  EXPECT_NE(response, (ConductorExecutionResponse{other, result(weather())}));
}

TEST(ConductorQueryRawValuesTest, MatchExactlyAndRoundTrip) {
  using P = WeatherLookupOutput::Provider;
  using S = KnowledgeSearchItem::Source;
  using K = KnowledgeSearchOutput::Kind;
  for (P p : {P::weatherKit, P::metNorway}) EXPECT_EQ(WeatherLookupOutput::providerFromRaw(rawValue(p)), p);
  for (S s : {S::wikidata, S::wikipedia, S::gdelt, S::brave}) EXPECT_EQ(KnowledgeSearchItem::sourceFromRaw(rawValue(s)), s);
  for (K k : {K::fact, K::latestNews, K::generalWeb}) EXPECT_EQ(KnowledgeSearchOutput::kindFromRaw(rawValue(k)), k);

  EXPECT_EQ(rawValue(P::metNorway), "metNorway");
  EXPECT_EQ(rawValue(K::latestNews), "latestNews");
  EXPECT_EQ(rawValue(S::gdelt), "gdelt");
  for (const char* raw : {"WeatherKit", "weatherkit", "weatherKit ", " weatherKit", "weather", ""})
    EXPECT_FALSE(WeatherLookupOutput::providerFromRaw(raw)) << raw;
  for (const char* raw : {"Brave", "GDELT", "wiki"}) EXPECT_FALSE(KnowledgeSearchItem::sourceFromRaw(raw)) << raw;
  for (const char* raw : {"latestnews", "news", "general"}) EXPECT_FALSE(KnowledgeSearchOutput::kindFromRaw(raw)) << raw;
}

}  // namespace
}  // namespace kiv
