// The weather provider over a scripted weather service: the conversions to Celsius and metres
// per second, the inclusive physical bounds, what the observation carries, the order of the two
// requests and their errors passed on unchanged, and the Linux service.
#include "KivVeskVoice/ConductorBackends/AppleWeatherKitProvider.h"
#include "KivVeskVoice/ConductorBackends/tests/BackendOutcome.h"
#include "common/ManualExecutor.h"
#include "platform/linux/LinuxWeatherService.h"
#include "platform/sim/ScriptedWeatherService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

using testing_support::describe;
using testing_support::sentence;
using Weather = WeatherService::CurrentWeather;
using T = WeatherService::Temperature;
using S = WeatherService::Speed;
using ObservationResult = ConductorAsyncResult<ValidatedWeatherObservation, ConductorBackendError>;

const ConductorDate kObserved = conductorDate(1767225600000.0);
const ConductorDate kExpires = conductorDate(1767226200000.0);
const PlatformError kServiceError{"WeatherDaemon.WDSJWTAuthenticatorServiceListener.Errors", 2, "Not authorized."};

Weather mild() {
  return {kObserved, {12.5, T::Unit::celsius}, {11, T::Unit::celsius}, 0.5, {3, S::Unit::metersPerSecond},
          "partlyCloudy", kExpires};
}

WeatherService::Attribution credit() {
  return {"Weather", "https://weather.example/legal", "Other data sources.", "https://weather.example/mark.png"};
}

const std::string kAccepted = "accepted";
const std::string kRefused = errorDescription(WeatherLookupError::noValidatedObservation);

std::string check(const Weather& weather) {
  auto validated = AppleWeatherKitProvider::validated(weather, credit());
  return validated ? kAccepted : sentence(validated.error());
}

TEST(AppleWeatherKitProviderBounds, EachValueIsAcceptedAtItsLimitsAndRefusedJustPastThemOrWhenNotFinite) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    void (*change)(Weather&);
    const std::string& expected;
  };
  const Case cases[] = {
      {"temperature 70", [](Weather& w) { w.temperature.value = 70; }, kAccepted},
      {"temperature 70.01", [](Weather& w) { w.temperature.value = 70.01; }, kRefused},
      {"temperature -100", [](Weather& w) { w.temperature.value = -100; }, kAccepted},
      {"temperature -100.01", [](Weather& w) { w.temperature.value = -100.01; }, kRefused},
      {"temperature NaN", [](Weather& w) { w.temperature.value = nan; }, kRefused},
      {"temperature 158 F", [](Weather& w) { w.temperature = {158, T::Unit::fahrenheit}; }, kAccepted},
      {"temperature 158.1 F", [](Weather& w) { w.temperature = {158.1, T::Unit::fahrenheit}; }, kRefused},
      {"felt 80", [](Weather& w) { w.apparentTemperature.value = 80; }, kAccepted},
      {"felt 80.01", [](Weather& w) { w.apparentTemperature.value = 80.01; }, kRefused},
      {"felt -120", [](Weather& w) { w.apparentTemperature.value = -120; }, kAccepted},
      {"felt -120.01", [](Weather& w) { w.apparentTemperature.value = -120.01; }, kRefused},
      {"felt infinite", [](Weather& w) { w.apparentTemperature.value = -inf; }, kRefused},
      {"humidity 1.0", [](Weather& w) { w.humidity = 1.0; }, kAccepted},
      {"humidity 1.0001", [](Weather& w) { w.humidity = 1.0001; }, kRefused},
      {"humidity 0", [](Weather& w) { w.humidity = 0; }, kAccepted},
      {"humidity -0.0001", [](Weather& w) { w.humidity = -0.0001; }, kRefused},
      {"humidity NaN", [](Weather& w) { w.humidity = nan; }, kRefused},
      {"wind 150", [](Weather& w) { w.windSpeed.value = 150; }, kAccepted},
      {"wind 150.01", [](Weather& w) { w.windSpeed.value = 150.01; }, kRefused},
      {"wind 0", [](Weather& w) { w.windSpeed.value = 0; }, kAccepted},
      {"wind -0.01", [](Weather& w) { w.windSpeed.value = -0.01; }, kRefused},
      {"wind NaN", [](Weather& w) { w.windSpeed.value = nan; }, kRefused},
      {"wind 540 km/h", [](Weather& w) { w.windSpeed = {540, S::Unit::kilometersPerHour}; }, kAccepted},
      {"wind 541 km/h", [](Weather& w) { w.windSpeed = {541, S::Unit::kilometersPerHour}; }, kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Weather weather = mild();
    c.change(weather);
    EXPECT_EQ(check(weather), c.expected);
  }
}

TEST(AppleWeatherKitProviderBounds, UnitsAreConvertedToCelsiusAndMetresPerSecond) {
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::celsius({50, T::Unit::fahrenheit}), 10);
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::celsius({-40, T::Unit::fahrenheit}), -40);
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::celsius({283.15, T::Unit::kelvin}), 10);
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::celsius({-3.5, T::Unit::celsius}), -3.5);
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::metersPerSecond({36, S::Unit::kilometersPerHour}), 10);
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::metersPerSecond({10, S::Unit::milesPerHour}), 4.4704);
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::metersPerSecond({3600, S::Unit::knots}), 1852);
  EXPECT_DOUBLE_EQ(AppleWeatherKitProvider::metersPerSecond({7, S::Unit::metersPerSecond}), 7);
}

class AppleWeatherKitProviderTest : public ::testing::Test {
 protected:
  std::optional<ObservationResult> observe() {
    std::optional<ObservationResult> got;
    provider.observation(WeatherPlace{"東京", 35.6762, 139.6503}, [&](ObservationResult r) { got = std::move(r); });
    main.runUntilIdle();
    return got;
  }

  ManualExecutor main;
  std::shared_ptr<ScriptedWeatherService> service = std::make_shared<ScriptedWeatherService>();
  AppleWeatherKitProvider provider{main, service};
};

TEST_F(AppleWeatherKitProviderTest, AnObservationCarriesTheConvertedValuesAndTheServicesOwnAttribution) {
  Weather weather = mild();
  weather.temperature = {50, T::Unit::fahrenheit};
  weather.humidity = 0.42;
  weather.windSpeed = {36, S::Unit::kilometersPerHour};
  service->setWeather(weather);
  service->setAttribution(credit());
  auto got = observe();
  ASSERT_TRUE(got && got->hasValue()) << describe(got, [](const auto&) { return std::string(); });
  const ValidatedWeatherObservation& o = got->value();
  EXPECT_EQ(o.observedAt, kObserved);
  EXPECT_EQ(o.validUntil, kExpires);
  EXPECT_DOUBLE_EQ(o.temperatureCelsius, 10);
  EXPECT_EQ(o.apparentTemperatureCelsius, 11);
  EXPECT_DOUBLE_EQ(*o.relativeHumidityPercent, 42);
  EXPECT_DOUBLE_EQ(*o.windSpeedMetersPerSecond, 10);
  EXPECT_FALSE(o.precipitationNextHourMillimeters);
  EXPECT_EQ(o.conditionCode, "partlyCloudy");
  EXPECT_EQ(o.provider, WeatherLookupOutput::Provider::weatherKit);
  EXPECT_EQ(o.attribution.serviceName, "Weather");
  EXPECT_EQ(o.attribution.legalURL.absoluteString(), "https://weather.example/legal");
  EXPECT_EQ(o.attribution.notice, "Other data sources.");
  ASSERT_TRUE(o.attribution.markURL);
  EXPECT_EQ(o.attribution.markURL->absoluteString(), "https://weather.example/mark.png");
  EXPECT_EQ(service->requests(), (std::vector<std::string>{"weather 35.6762,139.65", "attribution"}));
}

TEST_F(AppleWeatherKitProviderTest, ServiceErrorsPassOnUnchangedAndAFailedWeatherRequestAsksNoAttribution) {
  service->setWeather(std::unexpected(kServiceError));
  EXPECT_EQ(describe(observe(), [](const auto&) { return std::string("observed"); }), sentence(kServiceError));
  EXPECT_EQ(service->requests().size(), 1u);

  service->setWeather(mild());
  service->setAttribution(std::unexpected(kServiceError));
  EXPECT_EQ(describe(observe(), [](const auto&) { return std::string("observed"); }), sentence(kServiceError));
}

TEST_F(AppleWeatherKitProviderTest, AnAttributionWithoutALegalLinkIsNoValidatedObservationAndABadMarkIsLeftOut) {
  auto attribution = credit();
  attribution.combinedMarkLightURL = "not a link";
  service->setAttribution(attribution);
  auto got = observe();
  ASSERT_TRUE(got && got->hasValue());
  EXPECT_FALSE(got->value().attribution.markURL);

  attribution.legalPageURL = "";
  service->setAttribution(attribution);
  EXPECT_EQ(describe(observe(), [](const auto&) { return std::string("observed"); }), kRefused);
}

TEST_F(AppleWeatherKitProviderTest, CancelledWhileTheServiceWorksAsksNothingMore) {
  service->setHoldsAnswers(true);
  std::optional<ObservationResult> got;
  provider.observation(WeatherPlace{"P", 1, 2}, [&](ObservationResult r) { got = std::move(r); }).cancel();
  service->answerHeld();
  main.runUntilIdle();
  EXPECT_EQ(describe(got, [](const auto&) { return std::string("observed"); }), "cancelled");
  EXPECT_EQ(service->requests(), std::vector<std::string>{"weather 1,2"});
}

TEST_F(AppleWeatherKitProviderTest, OnLinuxEveryObservationFailsWithTheServicesUnavailableError) {
  AppleWeatherKitProvider linux{main, std::make_shared<LinuxWeatherService>()};
  std::optional<ObservationResult> got;
  linux.observation(WeatherPlace{"P", 1, 2}, [&](ObservationResult r) { got = std::move(r); });
  main.runUntilIdle();
  EXPECT_EQ(describe(got, [](const auto&) { return std::string("observed"); }),
            sentence(LinuxWeatherService::unavailableError()));
}

}  // namespace
}  // namespace kiv
