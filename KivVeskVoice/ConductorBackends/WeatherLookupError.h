#pragma once
// Why a weather lookup gave no result, when the reason is the lookup's own. The sentences are
// shown as they stand, never looked up in a translation table. An error of the weather service
// itself is passed on as the service raised it, never as one of these.
#include <string>

namespace kiv {

enum class WeatherLookupError {
  invalidPlace,
  placeNotFound,
  noValidatedObservation,
};

std::string errorDescription(WeatherLookupError error);

}  // namespace kiv
