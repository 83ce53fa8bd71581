#pragma once
// Turning a spoken place name into coordinates. One request gives one answer: the placemarks
// found (possibly none) or the service's error. A placemark may lack a location or any of its
// names.
#include "platform/PlatformError.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class PlaceGeocoder {
 public:
  struct Coordinate {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees

    friend bool operator==(const Coordinate&, const Coordinate&) = default;
  };

  struct Placemark {
    std::optional<Coordinate> location;
    std::optional<std::string> locality;
    std::optional<std::string> administrativeArea;
    std::optional<std::string> country;

    friend bool operator==(const Placemark&, const Placemark&) = default;
  };

  using Answer = std::function<void(std::expected<std::vector<Placemark>, PlatformError>)>;

  virtual ~PlaceGeocoder() = default;
  // Answers exactly once, later or at once, on any thread. No locale or region hint.
  virtual void geocodeAddressString(const std::string& address, Answer answer) = 0;

  // A usable coordinate: latitude within ±90 and longitude within ±180 degrees, both finite.
  static bool isValid(const Coordinate& coordinate) {
    return coordinate.latitude >= -90 && coordinate.latitude <= 90 && coordinate.longitude >= -180 &&
           coordinate.longitude <= 180;
  }
};

}  // namespace kiv
