#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"

namespace kiv {

std::string errorDescription(WeatherLookupError error) {
  switch (error) {
    case WeatherLookupError::invalidPlace: return "Enter a shorter place name.";
    case WeatherLookupError::placeNotFound: return "That place could not be located.";
    case WeatherLookupError::noValidatedObservation: return "No validated weather observation is available right now.";
  }
  return {};
}

}  // namespace kiv
