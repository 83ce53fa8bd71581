// MET Norway's replies: the reader as a table over a recorded-shape reply (each required field
// taken out, each bound crossed, the `Expires` field), then the provider over the real HTTPS
// client against the loopback server (what the server received, the statuses, the byte limit).
#include "KivVeskVoice/ConductorBackends/MetNorwayWeatherProvider.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "KivVeskVoice/ConductorBackends/tests/LoopbackJSONClient.h"
#include "KivVeskVoice/ConductorBackends/tests/MetNorwayReply.h"
#include "common/Logger.h"
#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <sstream>

namespace kiv {
namespace {

using testing_support::describe;
using testing_support::sentence;
using Json = nlohmann::json;
using Observed = ConductorAsyncResult<ValidatedWeatherObservation, ConductorBackendError>;

constexpr const char* kExpiresHeader = testing::kMetNorwayExpires;
const ConductorDate kExpiresDate = conductorDate(1797373800000.0);   // 2026-12-15 22:30 UTC
const ConductorDate kObservedDate = conductorDate(1797372000000.0);  // 2026-12-15 22:00 UTC

std::string recordedForecast() { return testing::recordedMetNorwayReply(); }

ConductorJSONResponse response(std::string body, std::optional<std::string> expires = kExpiresHeader,
                               int status = 200) {
  ConductorJSONResponse reply{.body = std::move(body), .httpResponse = {}};
  reply.httpResponse.statusCode = status;
  reply.httpResponse.headerFields = {{"Content-Type", "application/json"}};
  if (expires) reply.httpResponse.headerFields.emplace_back("Expires", *expires);
  return reply;
}

std::string describeObservation(const ValidatedWeatherObservation& o) {
  std::ostringstream out;
  out << o.temperatureCelsius << "C " << o.relativeHumidityPercent.value_or(-1) << "% "
      << o.windSpeedMetersPerSecond.value_or(-1) << "m/s " << o.precipitationNextHourMillimeters.value_or(-1) << "mm "
      << o.conditionCode;
  return out.str();
}

std::string decode(const ConductorJSONResponse& reply) {
  auto decoded = MetNorwayWeatherProvider::decoded(reply);
  return decoded ? describeObservation(*decoded) : sentence(decoded.error());
}

// The recorded reply with one change to its first time step.
std::string editedFirstStep(const std::function<void(Json& step)>& edit) {
  Json document = Json::parse(recordedForecast());
  edit(document["properties"]["timeseries"][0]);
  return document.dump();
}

const std::string kNoObservation = errorDescription(WeatherLookupError::noValidatedObservation);
const std::string kUnreadable = ConductorOnlineQueryError(ConductorOnlineQueryError::DecodingFailed{}).errorDescription();

TEST(MetNorwayReplyTest, TheFirstStepOfARecordedReplyIsTheObservationWithTheFixedAttribution) {
  auto observation = MetNorwayWeatherProvider::decoded(response(recordedForecast()));
  ASSERT_TRUE(observation) << sentence(observation.error());
  EXPECT_EQ(observation->observedAt, kObservedDate);
  EXPECT_EQ(observation->validUntil, kExpiresDate);
  EXPECT_EQ(observation->temperatureCelsius, 6.4);
  EXPECT_EQ(observation->apparentTemperatureCelsius, std::nullopt);  // the compact form has none
  EXPECT_EQ(observation->relativeHumidityPercent, 61.2);
  EXPECT_EQ(observation->windSpeedMetersPerSecond, 3.1);
  EXPECT_EQ(observation->precipitationNextHourMillimeters, 0.3);
  EXPECT_EQ(observation->conditionCode, "lightrain_night");
  EXPECT_EQ(observation->provider, WeatherLookupOutput::Provider::metNorway);
  EXPECT_EQ(observation->attribution.serviceName, "MET Norway");
  EXPECT_EQ(observation->attribution.legalURL.absoluteString(), "https://api.met.no/doc/License");
  EXPECT_EQ(observation->attribution.notice, "Data from MET Norway (CC BY 4.0)");
  EXPECT_EQ(observation->attribution.markURL, std::nullopt);
}

TEST(MetNorwayReplyTest, EachRequiredFieldMissingOrOfTheWrongKindRefusesTheReply) {
  const std::pair<const char*, std::function<void(Json&)>> cases[] = {
      {"time", [](Json& s) { s.erase("time"); }},
      {"time not a date", [](Json& s) { s["time"] = "yesterday"; }},
      {"time with an offset", [](Json& s) { s["time"] = "2026-12-15T23:00:00+01:00"; }},
      {"data", [](Json& s) { s.erase("data"); }},
      {"instant", [](Json& s) { s["data"].erase("instant"); }},
      {"air_temperature", [](Json& s) { s["data"]["instant"]["details"].erase("air_temperature"); }},
      {"air_temperature as text", [](Json& s) { s["data"]["instant"]["details"]["air_temperature"] = "6.4"; }},
      {"air_temperature null", [](Json& s) { s["data"]["instant"]["details"]["air_temperature"] = nullptr; }},
      {"relative_humidity", [](Json& s) { s["data"]["instant"]["details"].erase("relative_humidity"); }},
      {"wind_speed", [](Json& s) { s["data"]["instant"]["details"].erase("wind_speed"); }},
      {"next_1_hours", [](Json& s) { s["data"].erase("next_1_hours"); }},
      {"symbol_code", [](Json& s) { s["data"]["next_1_hours"]["summary"].erase("symbol_code"); }},
      {"symbol_code empty", [](Json& s) { s["data"]["next_1_hours"]["summary"]["symbol_code"] = ""; }},
      {"precipitation_amount", [](Json& s) { s["data"]["next_1_hours"]["details"].erase("precipitation_amount"); }},
      {"step not an object", [](Json& s) { s = Json::array(); }},
  };
  for (const auto& [name, edit] : cases) EXPECT_EQ(decode(response(editedFirstStep(edit))), kNoObservation) << name;

  const std::pair<const char*, const char*> documents[] = {
      {"no time series", R"({"properties":{"timeseries":[]}})"},
      {"time series not a list", R"({"properties":{"timeseries":{}}})"},
      {"no properties", R"({"type":"Feature"})"},
      {"a list", "[]"},
  };
  for (const auto& [name, body] : documents) EXPECT_EQ(decode(response(body)), kNoObservation) << name;
}

TEST(MetNorwayReplyTest, ValuesAtTheBoundsPassAndValuesBeyondThemRefuseTheReply) {
  struct Case {
    const char* field;
    double value;
    bool accepted;
  };
  const Case cases[] = {
      {"air_temperature", 70, true},      {"air_temperature", 70.01, false}, {"air_temperature", -100, true},
      {"air_temperature", -100.01, false}, {"relative_humidity", 100, true}, {"relative_humidity", 100.1, false},
      {"relative_humidity", 0, true},      {"relative_humidity", -0.1, false}, {"wind_speed", 150, true},
      {"wind_speed", 150.5, false},        {"wind_speed", 0, true},           {"wind_speed", -0.1, false},
  };
  for (const auto& [field, value, accepted] : cases) {
    auto body = editedFirstStep([&](Json& s) { s["data"]["instant"]["details"][field] = value; });
    EXPECT_EQ(decode(response(body)) != kNoObservation, accepted) << field << " = " << value;
  }
  auto negativeRain = editedFirstStep([](Json& s) { s["data"]["next_1_hours"]["details"]["precipitation_amount"] = -0.1; });
  EXPECT_EQ(decode(response(negativeRain)), kNoObservation);
  // A number too large for a double is no number at all.
  EXPECT_EQ(decode(response(R"({"properties":{"timeseries":[{"time":"2026-12-15T22:00:00Z","data":{"instant":)"
                            R"({"details":{"air_temperature":1e999,"relative_humidity":50,"wind_speed":1}}}}]}})")),
            kUnreadable);
}

TEST(MetNorwayReplyTest, ExpiresGivesTheValidityOnlyWhenItReadsAsAnHTTPDate) {
  const std::pair<std::optional<std::string>, std::optional<ConductorDate>> cases[] = {
      {kExpiresHeader, kExpiresDate},
      {"Tue, 15 Dec 2026 21:00:00 GMT", conductorDate(1797368400000.0)},  // in the past: the lookup's affair
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"Tuesday, 15-Dec-26 22:30:00 GMT", std::nullopt},
      {"Tue, 15 Dec 2026 22:30:00 +0100", std::nullopt},
      {"Tue, 31 Feb 2026 22:30:00 GMT", std::nullopt},
      {"Tue, 15 Dec 2026 24:00:00 GMT", std::nullopt},
      {"Tue, 15 Dez 2026 22:30:00 GMT", std::nullopt},
      {"Tue, 15 Dec 2026 22:30:00 GMT ", std::nullopt},
  };
  for (const auto& [expires, validUntil] : cases) {
    auto observation = MetNorwayWeatherProvider::decoded(response(recordedForecast(), expires));
    ASSERT_TRUE(observation) << expires.value_or("(none)");
    EXPECT_EQ(observation->validUntil, validUntil) << expires.value_or("(none)");
  }
}

TEST(MetNorwayReplyTest, ABodyThatIsNoJSONIsUnreadable) {
  for (const char* body : {"", "{", "<html>Service Unavailable</html>", "{\"properties\":}", "\xff\xfe{}"})
    EXPECT_EQ(decode(response(body)), kUnreadable) << body;
}

TEST(MetNorwayRequestTest, TheURLCarriesBothCoordinatesWithFourDecimals) {
  EXPECT_EQ(MetNorwayWeatherProvider::requestURL("api.met.no", {"東京", 35.6762, 139.6503}),
            "https://api.met.no/weatherapi/locationforecast/2.0/compact?lat=35.6762&lon=139.6503");
  EXPECT_EQ(MetNorwayWeatherProvider::requestURL("api.met.no", {"x", -33.868820, -0.00004}),
            "https://api.met.no/weatherapi/locationforecast/2.0/compact?lat=-33.8688&lon=0.0000");
}

// The provider over the real client and libcurl; the service's host is the loopback server's.
class MetNorwayLoopbackTest : public ::testing::Test {
 protected:
  static KnowledgeSearchConfiguration configuration() {
    KnowledgeSearchConfiguration c = testing::metNorwayOnLoopback();
    c.contactURL = "https://packager.example/kivvoice";
    c.contactEmail = "weather@packager.example";
    return c;
  }

  void serve(testing::TestResponse reply) {
    reply.headers.emplace_back("Content-Type", "application/json");
    server.route("/weatherapi/locationforecast/2.0/compact", std::move(reply));
  }

  std::string observe() {
    std::optional<Observed> got;
    provider.observation({"東京", 35.6762, 139.6503}, [&](Observed r) { got = std::move(r); });
    EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return got.has_value(); }, std::chrono::seconds(20)));
    return describe(got, describeObservation);
  }

  testing::HttpsTestServer server;
  testing::LoopbackJSONClient loopback{server};
  ManualExecutor main;
  MetNorwayWeatherProvider provider{loopback.client, main, configuration()};
};

TEST_F(MetNorwayLoopbackTest, TheServerReceivesTheRoundedCoordinatesAndTheIdentifyingAgent) {
  serve({.body = recordedForecast(), .headers = {{"Expires", kExpiresHeader}}, .contentEncoding = "gzip"});
  EXPECT_EQ(observe(), "6.4C 61.2% 3.1m/s 0.3mm lightrain_night");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/weatherapi/locationforecast/2.0/compact?lat=35.6762&lon=139.6503");
  EXPECT_EQ(requests[0].header("User-Agent"),
            "KivVoice/1.0 (https://packager.example/kivvoice; weather@packager.example)");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_NE(requests[0].header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
}

TEST_F(MetNorwayLoopbackTest, StatusesAndSizes) {
  struct Case {
    const char* name;
    testing::TestResponse reply;
    std::string expected;
  };
  const std::string ok = "6.4C 61.2% 3.1m/s 0.3mm lightrain_night";
  auto status = [](int code) {
    return ConductorOnlineQueryError(ConductorOnlineQueryError::HttpStatus{code}).errorDescription();
  };
  const std::string tooLarge = ConductorOnlineQueryError(ConductorOnlineQueryError::ResponseTooLarge{}).errorDescription();
  std::string oversized = recordedForecast();
  oversized.insert(oversized.size() - 2, ",\"padding\":\"" +
                                             std::string(MetNorwayWeatherProvider::maximumResponseBytes, 'x') + "\"");
  Case cases[] = {
      {"deprecated version", {.status = 203, .body = recordedForecast()}, ok},
      {"forbidden agent", {.status = 403, .body = R"({"error":"forbidden"})"}, status(403)},
      {"throttled", {.status = 429, .body = R"({"error":"slow down"})"}, status(429)},
      {"server error", {.status = 500, .body = "{}"}, status(500)},
      {"announced too large", {.body = oversized}, tooLarge},
      {"larger than announced", {.body = oversized, .announceLength = false}, tooLarge},
      {"invalid JSON", {.body = "{\"properties\":"}, kUnreadable},
  };
  for (auto& [name, reply, expected] : cases) {
    serve(reply);
    EXPECT_EQ(observe(), expected) << name;
  }
}

TEST_F(MetNorwayLoopbackTest, TheDeprecatedVersionIsLoggedOnce) {
  std::mutex mutex;
  std::vector<LogRecord> records;
  Logger::setSink([&](const LogRecord& record) {
    std::lock_guard lock(mutex);
    records.push_back(record);
  });
  serve({.status = 203, .body = recordedForecast()});
  EXPECT_EQ(observe(), "6.4C 61.2% 3.1m/s 0.3mm lightrain_night");
  EXPECT_EQ(observe(), "6.4C 61.2% 3.1m/s 0.3mm lightrain_night");
  Logger::setSink({});
  long notices = std::count_if(records.begin(), records.end(), [](const LogRecord& r) {
    return r.category == "MetNorwayWeatherProvider" && r.message.find("status=203") != std::string::npos;
  });
  EXPECT_EQ(notices, 1);
}

// A copy built without a contact says so once, at its first request, and still asks; one
// built with a contact says nothing.
TEST_F(MetNorwayLoopbackTest, APlaceholderContactIsNotedOnceAtTheFirstRequest) {
  serve({.body = recordedForecast()});
  KnowledgeSearchConfiguration unset = testing::metNorwayOnLoopback();
  unset.contactURL = KnowledgeSearchConfiguration::placeholderContactURL;
  unset.contactEmail = KnowledgeSearchConfiguration::placeholderContactEmail;
  MetNorwayWeatherProvider unsetProvider{loopback.client, main, unset};
  std::mutex mutex;
  long notices = 0;
  Logger::setSink([&](const LogRecord& record) {
    std::lock_guard lock(mutex);
    if (record.message.find("event=placeholder_contact") != std::string::npos) ++notices;
  });
  EXPECT_EQ(observe(), "6.4C 61.2% 3.1m/s 0.3mm lightrain_night");  // the set contact
  for (int i = 0; i < 2; ++i) {
    std::optional<Observed> got;
    unsetProvider.observation({"東京", 35.6762, 139.6503}, [&](Observed r) { got = std::move(r); });
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return got.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(describe(got, describeObservation), "6.4C 61.2% 3.1m/s 0.3mm lightrain_night");
  }
  Logger::setSink({});
  EXPECT_EQ(notices, 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].header("User-Agent"), "KivVoice/1.0 (https://kivvoice.example; help@kivvoice.example)");
}

}  // namespace
}  // namespace kiv
