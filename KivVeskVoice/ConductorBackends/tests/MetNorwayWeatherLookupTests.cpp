// The weather lookup as the application builds it on Linux, end to end: a spoken request read
// by the read-query parser, the place table, the offline place finder over the real world
// database in the user's language, and MET Norway's provider over the real HTTPS client, whose
// service host is the loopback server. The clock is the test's.
#include "KivVeskVoice/ConductorBackends/MetNorwayWeatherProvider.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupService.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "KivVeskVoice/ConductorBackends/tests/LoopbackJSONClient.h"
#include "KivVeskVoice/ConductorBackends/tests/MetNorwayReply.h"
#include "common/ManualExecutor.h"
#include "conductorcore/ConductorReadQueryIntentParser.h"
#include "platform/linux/LinuxPlaceGeocoder.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kiv {
namespace {

using testing_support::describe;
using testing_support::sentence;
using WeatherResult = ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>;

const ConductorDate kNow = conductorDate(1797372600000.0);  // 2026-12-15 22:10 UTC
constexpr const char* kReplyExpires = testing::kMetNorwayExpires;
const std::string kUserAgent = testing::builtUserAgent();

std::string recordedReply() { return testing::recordedMetNorwayReply(); }

// The place a spoken request asks the weather for, as the planner hands it on.
std::string spokenPlace(std::string_view transcript) {
  auto parsed = ConductorReadQueryIntentParser::parse(transcript);
  if (!parsed.intent()) return "(no weather request)";
  const auto* weather = std::get_if<ConductorReadQueryPayload::Weather>(&parsed.intent()->payload().value);
  return weather ? weather->place : "(no weather request)";
}

std::string describeResult(const ConductorQueryResult& result) {
  const auto& w = std::get<WeatherLookupOutput>(result.output.value);
  std::ostringstream out;
  out << w.requestedPlace << " -> " << w.resolvedPlace << ": " << w.temperatureCelsius << "C " << w.conditionCode
      << " from " << w.attribution.serviceName << ", for "
      << (result.expiresAt ? secondsBetween(kNow, *result.expiresAt) : -1) << " s";
  return out.str();
}

class MetNorwayWeatherLookupTest : public ::testing::Test {
 protected:
  MetNorwayWeatherLookupTest() {
    server.route("/weatherapi/locationforecast/2.0/compact",
                 {.body = recordedReply(), .headers = {{"Content-Type", "application/json"}, {"Expires", kReplyExpires}}});
  }

  // The lookup of a user whose languages and country the arguments give.
  std::unique_ptr<WeatherLookupService> lookupFor(std::vector<std::string> languages, std::string country) {
    auto places = std::make_shared<LinuxPlaceGeocoder>(
        LinuxPlaceGeocoder::Options{.languages = std::move(languages), .countryCode = std::move(country)});
    return std::make_unique<WeatherLookupService>(main, std::make_shared<WeatherPlaceResolver>(main, places), provider,
                                                  nullptr, [this] { return now; });
  }

  std::string ask(WeatherLookupService& lookup, std::string_view transcript) {
    std::optional<WeatherResult> got;
    lookup.lookup(spokenPlace(transcript), [&](WeatherResult r) { got = std::move(r); });
    EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return got.has_value(); }, std::chrono::seconds(20)));
    return describe(got, describeResult);
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> all;
    for (const auto& request : server.requests()) all.push_back(request.target);
    return all;
  }

  testing::HttpsTestServer server;
  testing::LoopbackJSONClient loopback{server};
  ManualExecutor main;
  ConductorDate now = kNow;
  std::shared_ptr<MetNorwayWeatherProvider> provider =
      std::make_shared<MetNorwayWeatherProvider>(loopback.client, main, testing::metNorwayOnLoopback());
};

const std::string kPath = "/weatherapi/locationforecast/2.0/compact";

TEST_F(MetNorwayWeatherLookupTest, SpokenRequestsInThreeLanguagesReachTheServiceWithTheirPlacesCoordinates) {
  auto english = lookupFor({"en_US", "en"}, "US");
  EXPECT_EQ(ask(*english, "weather in Tokyo"), "Tokyo -> 東京: 6.4C lightrain_night from MET Norway, for 1200 s");

  auto german = lookupFor({"de_DE", "de"}, "DE");
  EXPECT_EQ(ask(*german, "Wetter in München"),
            "München -> München, Bayern, Deutschland: 6.4C lightrain_night from MET Norway, for 1200 s");

  auto japanese = lookupFor({"ja_JP", "ja"}, "JP");
  EXPECT_EQ(ask(*japanese, "大阪の天気"), "大阪 -> 大阪: 6.4C lightrain_night from MET Norway, for 1200 s");
  EXPECT_EQ(ask(*japanese, "ミュンヘンの天気"),
            "ミュンヘン -> ミュンヘン, ババリア, ドイツ: 6.4C lightrain_night from MET Norway, for 1200 s");

  EXPECT_EQ(targets(), (std::vector<std::string>{kPath + "?lat=35.6762&lon=139.6503", kPath + "?lat=48.1500&lon=11.5833",
                                                 kPath + "?lat=34.6937&lon=135.5023",
                                                 kPath + "?lat=48.1500&lon=11.5833"}));
  for (const auto& request : server.requests()) EXPECT_EQ(request.header("User-Agent"), kUserAgent);
}

TEST_F(MetNorwayWeatherLookupTest, ARepeatWithinTheExpiryIsAnsweredFromTheCacheAndAfterItAsksAgain) {
  auto lookup = lookupFor({"en"}, "");
  const std::string first = ask(*lookup, "weather in Tokyo");
  now = addingSeconds(kNow, 1199);
  EXPECT_EQ(ask(*lookup, "what's the weather in Tokyo"), first);
  EXPECT_EQ(server.requests().size(), 1u);
  now = addingSeconds(kNow, 1200);  // the reply's Expires: no longer valid
  ask(*lookup, "weather in Tokyo");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(MetNorwayWeatherLookupTest, AnExpiryMissingOrPastGivesTheDefaultLifetime) {
  auto lookup = lookupFor({"en"}, "");
  server.route(kPath, {.body = recordedReply(), .headers = {{"Content-Type", "application/json"}}});
  EXPECT_EQ(ask(*lookup, "weather in Tokyo"), "Tokyo -> 東京: 6.4C lightrain_night from MET Norway, for 600 s");
  server.route(kPath, {.body = recordedReply(),
                       .headers = {{"Content-Type", "application/json"}, {"Expires", "Tue, 15 Dec 2026 22:00:00 GMT"}}});
  EXPECT_EQ(ask(*lookup, "weather in Osaka"), "Osaka -> 大阪: 6.4C lightrain_night from MET Norway, for 600 s");
}

TEST_F(MetNorwayWeatherLookupTest, AnUnknownPlaceIsNotFoundWithoutAnyRequest) {
  auto lookup = lookupFor({"de"}, "DE");
  EXPECT_EQ(ask(*lookup, "Wetter in Atlantis"), sentence(WeatherLookupError::placeNotFound));
  EXPECT_EQ(ask(*lookup, "weather in Munchen"), sentence(WeatherLookupError::placeNotFound));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(lookup->cachedKeys().empty());
}

TEST_F(MetNorwayWeatherLookupTest, AServiceFailureReachesTheCallerAsTheClientsErrorAndIsNotCached) {
  auto lookup = lookupFor({"en"}, "");
  server.route(kPath, {.status = 429, .body = "{}", .headers = {{"Content-Type", "application/json"}}});
  EXPECT_EQ(ask(*lookup, "weather in Tokyo"),
            ConductorOnlineQueryError(ConductorOnlineQueryError::HttpStatus{429}).errorDescription());
  EXPECT_TRUE(lookup->cachedKeys().empty());
}

}  // namespace
}  // namespace kiv
