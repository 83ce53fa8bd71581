#pragma once
// Current conditions from the system weather service, accepted only when every value is finite
// and physically plausible: temperature −100 to 70 °C, felt temperature −120 to 80 °C, relative
// humidity 0 to 100 %, wind 0 to 150 m/s, bounds included. The service's attribution is asked
// for with every observation and travels inside it; nothing of it is built in.
#include "KivVeskVoice/ConductorBackends/WeatherObservationProviding.h"
#include "common/Executor.h"
#include "platform/WeatherService.h"

#include <expected>
#include <memory>

namespace kiv {

class AppleWeatherKitProvider final : public WeatherObservationProviding {
 public:
  // `main` must outlive every observation in flight.
  AppleWeatherKitProvider(Executor& main, std::shared_ptr<WeatherService> service);

  // The weather, then the attribution; an error of either request is passed on unchanged.
  // Values out of bounds fail with WeatherLookupError::noValidatedObservation.
  ConductorCancellationHandle observation(const WeatherPlace& place, Completion completion) override;

  // The conversions and the bounds check of one answer.
  static std::expected<ValidatedWeatherObservation, ConductorBackendError> validated(
      const WeatherService::CurrentWeather& weather, const WeatherService::Attribution& attribution);

  static double celsius(const WeatherService::Temperature& temperature);
  static double metersPerSecond(const WeatherService::Speed& speed);

 private:
  Executor& main_;
  std::shared_ptr<WeatherService> service_;
};

}  // namespace kiv
