#pragma once
// Linux has no system geocoding service, and sending what the user said to an online one is
// not something the user asked for: every request fails at once with this layer's
// "unavailable" error.
#include "platform/PlaceGeocoder.h"

namespace kiv {

class LinuxPlaceGeocoder final : public PlaceGeocoder {
 public:
  static PlatformError unavailableError() {
    return PlatformError{"KivVoice.LinuxPlaceGeocoder", 1, "No geocoding service is available."};
  }
  void geocodeAddressString(const std::string&, Answer answer) override { answer(std::unexpected(unavailableError())); }
};

}  // namespace kiv
