#pragma once
// A place the weather is looked up for: the name shown to the user and its coordinates.
#include <string>

namespace kiv {

struct WeatherPlace {
  std::string displayName;
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees

  // "<latitude>,<longitude>", each with four decimals, a "." whatever the process locale, no
  // grouping, and a minus sign on every negative value, negative zero included ("-0.0000").
  std::string cacheKey() const;

  friend bool operator==(const WeatherPlace&, const WeatherPlace&) = default;
};

}  // namespace kiv
