// The weather lookup over the real resolver (with a scripted geocoder) and scripted providers
// on a test clock: the refusal before resolution, the one clock reading, the result's fields,
// the expiry rules, the cache key, pruning at equality, eviction at 32, the fallback rules,
// and cancellation. The Linux services end to end are in MetNorwayWeatherLookupTests.
#include "KivVeskVoice/ConductorBackends/WeatherLookupService.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "common/ManualExecutor.h"
#include "platform/sim/ScriptedPlaceGeocoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace kiv {
namespace {

using testing_support::describe;
using testing_support::sentence;
using WeatherError = WeatherLookupError;
using WeatherResult = ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>;
using Observed = ConductorAsyncResult<ValidatedWeatherObservation, ConductorBackendError>;
using Keys = std::vector<std::string>;

const ConductorDate kT0 = conductorDate(1767225600000.0);  // 2026-01-01 00:00 UTC
const PlatformError kPrimaryError{"WeatherDaemon", 1, "Primary failed."};
const PlatformError kFallbackError{"WeatherDaemon", 2, "Fallback failed."};

ConductorURL link(std::string_view text) { return *ConductorURL::parse(text); }

ValidatedWeatherObservation weatherUntil(std::optional<ConductorDate> validUntil, double celsius = 21.5) {
  return {.observedAt = addingSeconds(kT0, -300),
          .validUntil = validUntil,
          .temperatureCelsius = celsius,
          .apparentTemperatureCelsius = 20,
          .relativeHumidityPercent = 55,
          .windSpeedMetersPerSecond = 4,
          .precipitationNextHourMillimeters = std::nullopt,
          .conditionCode = "clear",
          .provider = WeatherLookupOutput::Provider::weatherKit,
          .attribution = {"Weather", link("https://weather.example/legal"), "Sources.",
                          link("https://weather.example/mark.png")}};
}

// Answers each request with the next scripted answer (the last one repeats), or holds it.
// Answers and calls are kept inside small records: a container of them directly would let
// argument-dependent lookup try the error's converting constructor on its iterators.
class FakeProvider final : public WeatherObservationProviding {
 public:
  using Call = ConductorAsyncCall<ValidatedWeatherObservation, ConductorBackendError>;
  struct Answer {
    Observed result;
  };
  struct Held {
    Call call;
  };

  // Both providers of a test write to one log, so it shows the order they were asked in.
  FakeProvider(Executor& main, std::string name, std::shared_ptr<std::vector<std::string>> log)
      : main_(main), name_(std::move(name)), log_(std::move(log)) {}

  template <class... Results>
  void script(Results... results) {
    answers_ = {Answer{std::move(results)}...};
    nextAnswer_ = 0;
  }
  void hold() { holds_ = true; }
  void releaseHeld() {
    for (std::size_t i = 0; i < held_.size(); ++i) held_[i].call.resolve(next());
    held_.clear();
  }
  std::vector<std::string>& log() { return *log_; }
  bool anyCancelled() const {
    for (const auto& handle : handles_)
      if (handle.isCancelled()) return true;
    return false;
  }

  ConductorCancellationHandle observation(const WeatherPlace& place, Completion completion) override {
    Call call(main_, std::move(completion));
    log_->push_back(name_ + " " + place.displayName);
    handles_.push_back(call.handle());
    if (holds_) {
      held_.push_back(Held{call});
    } else {
      call.resolve(next());
    }
    return call.handle();
  }

 private:
  Observed next() {
    if (answers_.empty()) return Observed::success(weatherUntil(std::nullopt));
    const std::size_t at = std::min(nextAnswer_, answers_.size() - 1);
    ++nextAnswer_;
    return answers_[at].result;
  }

  Executor& main_;
  std::string name_;
  std::vector<Answer> answers_;
  std::size_t nextAnswer_ = 0;
  bool holds_ = false;
  std::vector<Held> held_;
  std::vector<ConductorCancellationHandle> handles_;
  std::shared_ptr<std::vector<std::string>> log_;
};

class WeatherLookupServiceTest : public ::testing::Test {
 protected:
  WeatherLookupService& service(bool withFallback = false) {
    if (!service_)
      service_ = std::make_unique<WeatherLookupService>(main, std::make_shared<WeatherPlaceResolver>(main, geocoder),
                                                        primary, withFallback ? fallback : nullptr, [this] {
                                                          ++clockReads;
                                                          return clock;
                                                        });
    return *service_;
  }

  std::optional<WeatherResult> lookup(std::string_view place) {
    std::optional<WeatherResult> got;
    service().lookup(place, [&](WeatherResult r) { got = std::move(r); });
    main.runUntilIdle();
    return got;
  }
  // The result as "<resolved> <temperature> generated+<s> expires+<s>", or the failure.
  std::string lookupText(std::string_view place) {
    return describe(lookup(place), [](const ConductorQueryResult& result) {
      const auto& weather = std::get<WeatherLookupOutput>(result.output.value);
      std::ostringstream text;
      text << weather.resolvedPlace << ' ' << weather.temperatureCelsius << " generated+"
           << secondsBetween(kT0, result.generatedAt) << " expires+"
           << (result.expiresAt ? secondsBetween(kT0, *result.expiresAt) : -1.0);
      return text.str();
    });
  }

  ManualExecutor main;
  std::shared_ptr<ScriptedPlaceGeocoder> geocoder = std::make_shared<ScriptedPlaceGeocoder>();
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<FakeProvider> primary = std::make_shared<FakeProvider>(main, "primary", asked);
  std::shared_ptr<FakeProvider> fallback = std::make_shared<FakeProvider>(main, "fallback", asked);
  ConductorDate clock = kT0;
  int clockReads = 0;
  std::unique_ptr<WeatherLookupService> service_;
};

TEST_F(WeatherLookupServiceTest, UnusablePlaceTextFailsBeforeResolutionOrTheClock) {
  for (const char* place : {"   ", "Paris\tTexas", ""}) {
    SCOPED_TRACE(place);
    EXPECT_EQ(lookupText(place), sentence(WeatherError::invalidPlace));
  }
  EXPECT_EQ(lookupText(std::string(81, 'a')), sentence(WeatherError::invalidPlace));
  EXPECT_TRUE(geocoder->requests().empty());
  EXPECT_TRUE(primary->log().empty());
  EXPECT_EQ(clockReads, 0);
}

TEST_F(WeatherLookupServiceTest, AResultCarriesTheTrimmedTextTheResolvedNameAndTheObservation) {
  primary->script(Observed::success(weatherUntil(addingSeconds(kT0, 900))));
  auto got = lookup("  TOKYO ");
  ASSERT_TRUE(got && got->hasValue());
  const ConductorQueryResult& result = got->value();
  EXPECT_EQ(result.generatedAt, kT0);
  EXPECT_EQ(result.expiresAt, addingSeconds(kT0, 900));
  EXPECT_EQ(result.retention, ConductorQueryResult::Retention::ephemeral);
  const auto& weather = std::get<WeatherLookupOutput>(result.output.value);
  const auto observed = weatherUntil(addingSeconds(kT0, 900));
  const WeatherLookupOutput expected{.requestedPlace = "TOKYO",
                                     .resolvedPlace = "東京",
                                     .observedAt = observed.observedAt,
                                     .temperatureCelsius = observed.temperatureCelsius,
                                     .apparentTemperatureCelsius = observed.apparentTemperatureCelsius,
                                     .relativeHumidityPercent = observed.relativeHumidityPercent,
                                     .windSpeedMetersPerSecond = observed.windSpeedMetersPerSecond,
                                     .precipitationNextHourMillimeters = std::nullopt,
                                     .conditionCode = "clear",
                                     .provider = WeatherLookupOutput::Provider::weatherKit,
                                     .attribution = observed.attribution};
  EXPECT_EQ(weather, expected);
  EXPECT_EQ(service().cachedKeys(), Keys{"TOKYO|35.6762,139.6503"});
  EXPECT_EQ(primary->log(), std::vector<std::string>{"primary 東京"});
  EXPECT_EQ(clockReads, 1);
}

TEST_F(WeatherLookupServiceTest, TheEntryLivesUntilALaterValidityElseSixHundredSeconds) {
  struct Case {
    const char* name;
    std::optional<ConductorDate> validUntil;
    double expiresAfter;
  };
  const Case cases[] = {
      {"ten minutes ahead", addingSeconds(kT0, 600), 600},
      {"a day ahead, no upper limit", addingSeconds(kT0, 86400), 86400},
      {"one second ahead", addingSeconds(kT0, 1), 1},
      {"equal to now", kT0, 600},
      {"in the past", addingSeconds(kT0, -60), 600},
      {"absent", std::nullopt, 600},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    primary->script(Observed::success(weatherUntil(c.validUntil)));
    const std::string place = "Place " + std::to_string(++n);
    geocoder->script(place, std::vector<PlaceGeocoder::Placemark>{{PlaceGeocoder::Coordinate{double(n), double(n)}, place, {}, {}}});
    auto got = lookup(place);
    ASSERT_TRUE(got && got->hasValue());
    EXPECT_EQ(got->value().expiresAt, addingSeconds(kT0, c.expiresAfter));
  }
}

TEST_F(WeatherLookupServiceTest, ALookupWithinTheValidityAnswersTheStoredResultAfterResolvingAgain) {
  primary->script(Observed::success(weatherUntil(std::nullopt, 10)), Observed::success(weatherUntil(std::nullopt, 30)));
  EXPECT_EQ(lookupText("Tokyo"), "東京 10 generated+0 expires+600");
  clock = addingSeconds(kT0, 599.999);
  EXPECT_EQ(lookupText("Tokyo"), "東京 10 generated+0 expires+600");
  EXPECT_EQ(primary->log().size(), 1u);
  EXPECT_EQ(clockReads, 2);
  // Places resolve even on a hit: a geocoded one asks the geocoder every time.
  geocoder->script("Oslo", std::vector<PlaceGeocoder::Placemark>{{PlaceGeocoder::Coordinate{59.9139, 10.7522}, "Oslo", {}, "Norway"}});
  lookupText("Oslo");
  lookupText("Oslo");
  EXPECT_EQ(geocoder->requests(), (std::vector<std::string>{"Oslo", "Oslo"}));
  EXPECT_EQ(primary->log().size(), 2u);
}

TEST_F(WeatherLookupServiceTest, TwoSpellingsOfOnePlaceAreTwoEntries) {
  lookupText("Tokyo");
  lookupText("tokyo");
  lookupText("東京");
  EXPECT_EQ(service().cachedKeys(), (Keys{"Tokyo|35.6762,139.6503", "tokyo|35.6762,139.6503", "東京|35.6762,139.6503"}));
  EXPECT_EQ(primary->log().size(), 3u);
}

TEST_F(WeatherLookupServiceTest, AnEntryThatExpiresAtTheLookupsTimeIsPrunedNotReturned) {
  primary->script(Observed::success(weatherUntil(std::nullopt, 10)), Observed::success(weatherUntil(std::nullopt, 30)));
  lookupText("Tokyo");
  lookupText("Osaka");
  clock = addingSeconds(kT0, 600);
  EXPECT_EQ(lookupText("Tokyo"), "東京 30 generated+600 expires+1200");
  EXPECT_EQ(service().cachedKeys(), Keys{"Tokyo|35.6762,139.6503"});
}

TEST_F(WeatherLookupServiceTest, AFailedLookupAfterResolutionStillPrunesButStoresNothing) {
  lookupText("Tokyo");
  clock = addingSeconds(kT0, 601);
  primary->script(Observed::failure(kPrimaryError));
  EXPECT_EQ(lookupText("Osaka"), sentence(kPrimaryError));
  EXPECT_TRUE(service().cachedKeys().empty());
  // A place that does not resolve fails before the clock is read.
  const int reads = clockReads;
  EXPECT_EQ(lookupText("Atlantis"), sentence(WeatherError::placeNotFound));
  EXPECT_EQ(clockReads, reads);
}

TEST_F(WeatherLookupServiceTest, AtThirtyTwoEntriesAMissEvictsTheOneThatExpiresFirst) {
  // Entry i lives 1000 + i seconds, except that two share the earliest expiry.
  const auto fill = [&](int count, auto lifetime) {
    for (int i = 0; i < count; ++i) {
      const std::string place = "P" + std::to_string(100 + i);
      geocoder->script(place, std::vector<PlaceGeocoder::Placemark>{{PlaceGeocoder::Coordinate{1, 1}, place, {}, {}}});
      primary->script(Observed::success(weatherUntil(addingSeconds(kT0, lifetime(i)))));
      ASSERT_EQ(lookup(place)->hasValue(), true);
    }
  };
  fill(32, [](int i) { return i == 7 || i == 20 ? 500.0 : 1000.0 + i; });
  ASSERT_EQ(service().cachedKeys().size(), 32u);

  lookupText("Tokyo");
  Keys keys = service().cachedKeys();
  EXPECT_EQ(keys.size(), 32u);
  // Of the two equal earliest, the first in the cache's order goes.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "P107|1.0000,1.0000"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "P120|1.0000,1.0000"), 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "Tokyo|35.6762,139.6503"), 1);

  lookupText("Osaka");
  keys = service().cachedKeys();
  EXPECT_EQ(keys.size(), 32u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "P120|1.0000,1.0000"), 0);
}

TEST_F(WeatherLookupServiceTest, TheFallbackIsAskedOnlyAfterAnErrorOfThePrimary) {
  struct Case {
    const char* name;
    Observed primaryAnswer;
    Observed fallbackAnswer;
    bool withFallback;
    std::string expected;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"primary answers", Observed::success(weatherUntil(std::nullopt, 5)), Observed::success(weatherUntil(std::nullopt, 9)),
       true, "東京 5 generated+0 expires+600", {"primary 東京"}},
      {"primary fails, fallback answers", Observed::failure(kPrimaryError),
       Observed::success(weatherUntil(std::nullopt, 9)), true, "東京 9 generated+0 expires+600",
       {"primary 東京", "fallback 東京"}},
      {"both fail: the fallback's error", Observed::failure(kPrimaryError), Observed::failure(kFallbackError), true,
       sentence(kFallbackError), {"primary 東京", "fallback 東京"}},
      {"own error of the primary", Observed::failure(WeatherError::noValidatedObservation),
       Observed::success(weatherUntil(std::nullopt, 9)), true, "東京 9 generated+0 expires+600",
       {"primary 東京", "fallback 東京"}},
      {"primary cancelled: never the fallback", Observed::cancelled(), Observed::success(weatherUntil(std::nullopt, 9)),
       true, "cancelled", {"primary 東京"}},
      {"no fallback: the primary's error unchanged", Observed::failure(kPrimaryError),
       Observed::success(weatherUntil(std::nullopt, 9)), false, sentence(kPrimaryError), {"primary 東京"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    primary->log().clear();
    primary->script(c.primaryAnswer);
    fallback->script(c.fallbackAnswer);
    service(c.withFallback);
    EXPECT_EQ(lookupText("Tokyo"), c.expected);
    EXPECT_EQ(primary->log(), c.asked);
  }
}

TEST_F(WeatherLookupServiceTest, CancellingWhileTheProviderWorksAnswersTheCancellationAndStoresNothing) {
  primary->hold();
  int answers = 0;
  std::optional<WeatherResult> got;
  auto handle = service().lookup("Tokyo", [&](WeatherResult r) {
    ++answers;
    got = std::move(r);
  });
  main.runUntilIdle();
  ASSERT_EQ(primary->log().size(), 1u);
  handle.cancel();
  EXPECT_TRUE(primary->anyCancelled());
  primary->releaseHeld();
  main.runUntilIdle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(describe(got, [](const auto&) { return std::string("result"); }), "cancelled");
  EXPECT_TRUE(service().cachedKeys().empty());
}

}  // namespace
}  // namespace kiv
