#pragma once
// Where current conditions for a resolved place come from. Every observation a provider answers
// has passed that provider's bounds check.
#include "KivVeskVoice/ConductorBackends/WeatherPlace.h"
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorBackendError.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryOutput.h"

#include <optional>
#include <string>

namespace kiv {

struct ValidatedWeatherObservation {
  ConductorDate observedAt;
  std::optional<ConductorDate> validUntil;
  double temperatureCelsius = 0;
  std::optional<double> apparentTemperatureCelsius;
  std::optional<double> relativeHumidityPercent;  // 0 to 100
  std::optional<double> windSpeedMetersPerSecond;
  std::optional<double> precipitationNextHourMillimeters;
  std::string conditionCode;
  WeatherLookupOutput::Provider provider = WeatherLookupOutput::Provider::weatherKit;
  QuerySourceAttribution attribution;

  friend bool operator==(const ValidatedWeatherObservation&, const ValidatedWeatherObservation&) = default;
};

class WeatherObservationProviding {
 public:
  using Completion = ConductorAsyncCompletion<ValidatedWeatherObservation, ConductorBackendError>;
  virtual ~WeatherObservationProviding() = default;
  virtual ConductorCancellationHandle observation(const WeatherPlace& place, Completion completion) = 0;
};

}  // namespace kiv
