#pragma once
// Current weather at a coordinate, and the credit the weather source requires. Measurements come
// with the unit the service chose; converting them is the caller's business. Each request
// answers exactly once, later or at once, on any thread, with its value or the service's error.
#include "common/WallClockMilliseconds.h"
#include "platform/PlatformError.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace kiv {

class WeatherService {
 public:
  struct Temperature {
    enum class Unit { celsius, fahrenheit, kelvin };
    double value = 0;
    Unit unit = Unit::celsius;
    friend bool operator==(const Temperature&, const Temperature&) = default;
  };

  struct Speed {
    enum class Unit { metersPerSecond, kilometersPerHour, milesPerHour, knots };
    double value = 0;
    Unit unit = Unit::metersPerSecond;
    friend bool operator==(const Speed&, const Speed&) = default;
  };

  struct CurrentWeather {
    WallClockMilliseconds date;  // when the conditions were observed
    Temperature temperature;
    Temperature apparentTemperature;
    double humidity = 0;  // a fraction from 0 to 1
    Speed windSpeed;
    std::string condition;  // the service's own condition identifier
    WallClockMilliseconds expirationDate;  // until when the service calls the data current
    friend bool operator==(const CurrentWeather&, const CurrentWeather&) = default;
  };

  // Links are the texts the service gave; the caller parses them.
  struct Attribution {
    std::string serviceName;
    std::string legalPageURL;
    std::string legalAttributionText;
    std::string combinedMarkLightURL;
    friend bool operator==(const Attribution&, const Attribution&) = default;
  };

  using WeatherAnswer = std::function<void(std::expected<CurrentWeather, PlatformError>)>;
  using AttributionAnswer = std::function<void(std::expected<Attribution, PlatformError>)>;

  virtual ~WeatherService() = default;
  virtual void currentWeather(double latitude, double longitude, WeatherAnswer answer) = 0;
  virtual void attribution(AttributionAnswer answer) = 0;
};

}  // namespace kiv
