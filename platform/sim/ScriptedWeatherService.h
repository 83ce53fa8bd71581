#pragma once
// A weather service whose two answers the test scripts. It records each request in order
// ("weather <lat>,<lon>" with the numbers as given, "attribution"). Answers come at once on the
// asking thread unless the test holds them; answerHeld() then gives them later.
#include "platform/WeatherService.h"

#include <mutex>
#include <string>
#include <vector>

namespace kiv {

class ScriptedWeatherService final : public WeatherService {
 public:
  // Mild weather in Celsius and metres per second, and an attribution with both links.
  ScriptedWeatherService();

  void setWeather(std::expected<CurrentWeather, PlatformError> reply);
  void setAttribution(std::expected<Attribution, PlatformError> reply);
  void setHoldsAnswers(bool holds);
  // Answers every held request in order; returns how many were answered.
  std::size_t answerHeld();

  std::vector<std::string> requests() const;

  void currentWeather(double latitude, double longitude, WeatherAnswer answer) override;
  void attribution(AttributionAnswer answer) override;

 private:

  mutable std::mutex mutex_;
  std::expected<CurrentWeather, PlatformError> weather_;
  std::expected<Attribution, PlatformError> attribution_;
  bool holds_ = false;
  std::vector<std::function<void()>> held_;
  std::vector<std::string> requests_;
};

}  // namespace kiv
