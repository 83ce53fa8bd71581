#pragma once
// Linux has no system weather service: every request fails at once with this layer's
// "unavailable" error, and nothing is invented in its place.
#include "platform/WeatherService.h"

namespace kiv {

class LinuxWeatherService final : public WeatherService {
 public:
  static PlatformError unavailableError() {
    return PlatformError{"KivVoice.LinuxWeatherService", 1, "No weather service is available."};
  }
  void currentWeather(double, double, WeatherAnswer answer) override { answer(std::unexpected(unavailableError())); }
  void attribution(AttributionAnswer answer) override { answer(std::unexpected(unavailableError())); }
};

}  // namespace kiv
