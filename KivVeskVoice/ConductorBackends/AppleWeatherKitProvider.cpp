#include "KivVeskVoice/ConductorBackends/AppleWeatherKitProvider.h"

#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"

#include <cmath>

namespace kiv {
namespace {

using WeatherKitCall = ConductorAsyncCall<ValidatedWeatherObservation, ConductorBackendError>;
using Weather = WeatherService::CurrentWeather;

bool observationWithin(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

// The weather is held while the attribution is asked for; either may be the last answer.
void askAttribution(WeatherService& service, Weather weather, const WeatherKitCall& call) {
  service.attribution([call, weather = std::move(weather)](std::expected<WeatherService::Attribution, PlatformError> answer) {
    if (call.isCancelled()) return;
    if (!answer) {
      call.fail(std::move(answer.error()));
      return;
    }
    auto observation = AppleWeatherKitProvider::validated(weather, *answer);
    if (observation) {
      call.succeed(std::move(*observation));
    } else {
      call.fail(std::move(observation.error()));
    }
  });
}

}  // namespace

AppleWeatherKitProvider::AppleWeatherKitProvider(Executor& main, std::shared_ptr<WeatherService> service)
    : main_(main), service_(std::move(service)) {}

double AppleWeatherKitProvider::celsius(const WeatherService::Temperature& temperature) {
  using Unit = WeatherService::Temperature::Unit;
  switch (temperature.unit) {
    case Unit::celsius: return temperature.value;
    case Unit::fahrenheit: return (temperature.value - 32.0) * 5.0 / 9.0;
    case Unit::kelvin: return temperature.value - 273.15;
  }
  return NAN;
}

double AppleWeatherKitProvider::metersPerSecond(const WeatherService::Speed& speed) {
  using Unit = WeatherService::Speed::Unit;
  switch (speed.unit) {
    case Unit::metersPerSecond: return speed.value;
    case Unit::kilometersPerHour: return speed.value / 3.6;
    case Unit::milesPerHour: return speed.value * 0.44704;
    case Unit::knots: return speed.value * 1852.0 / 3600.0;
  }
  return NAN;
}

std::expected<ValidatedWeatherObservation, ConductorBackendError> AppleWeatherKitProvider::validated(
    const WeatherService::CurrentWeather& weather, const WeatherService::Attribution& attribution) {
  const double temperature = celsius(weather.temperature);
  const double apparent = celsius(weather.apparentTemperature);
  const double humidity = weather.humidity * 100.0;
  const double wind = metersPerSecond(weather.windSpeed);
  if (!observationWithin(temperature, -100, 70) || !observationWithin(apparent, -120, 80) ||
      !observationWithin(humidity, 0, 100) || !observationWithin(wind, 0, 150))
    return std::unexpected(WeatherLookupError::noValidatedObservation);
  // A result must carry its source's legal page; without one it may not be shown.
  auto legal = ConductorURL::parse(attribution.legalPageURL);
  if (!legal) return std::unexpected(WeatherLookupError::noValidatedObservation);
  return ValidatedWeatherObservation{
      .observedAt = weather.date,
      .validUntil = weather.expirationDate,
      .temperatureCelsius = temperature,
      .apparentTemperatureCelsius = apparent,
      .relativeHumidityPercent = humidity,
      .windSpeedMetersPerSecond = wind,
      .precipitationNextHourMillimeters = std::nullopt,
      .conditionCode = weather.condition,
      .provider = WeatherLookupOutput::Provider::weatherKit,
      .attribution = QuerySourceAttribution{attribution.serviceName, std::move(*legal),
                                            attribution.legalAttributionText,
                                            ConductorURL::parse(attribution.combinedMarkLightURL)},
  };
}

ConductorCancellationHandle AppleWeatherKitProvider::observation(const WeatherPlace& place, Completion completion) {
  WeatherKitCall call(main_, std::move(completion));
  service_->currentWeather(place.latitude, place.longitude,
                           [service = service_, call](std::expected<Weather, PlatformError> answer) {
                             if (call.isCancelled()) return;
                             if (!answer) {
                               call.fail(std::move(answer.error()));
                               return;
                             }
                             askAttribution(*service, std::move(*answer), call);
                           });
  return call.handle();
}

}  // namespace kiv
