// Feeds a MET Norway reply to its reader as the provider hands it over: the first line is the
// `Expires` field, the rest the body (within the provider's byte limit). What reads must be
// within the bounds every weather source is held to.
#include "KivVeskVoice/ConductorBackends/MetNorwayWeatherProvider.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = kiv::fuzz::bytes(data, size);
  const auto lineEnd = input.find('\n');
  kiv::ConductorJSONResponse response;
  response.httpResponse.statusCode = 200;
  if (lineEnd != std::string_view::npos) {
    response.httpResponse.headerFields.emplace_back("Expires", std::string(input.substr(0, lineEnd)));
    response.body = std::string(input.substr(lineEnd + 1));
  } else {
    response.body = std::string(input);
  }
  auto observation = kiv::MetNorwayWeatherProvider::decoded(response);
  if (!observation) return 0;
  const double t = observation->temperatureCelsius;
  const double h = *observation->relativeHumidityPercent;
  const double w = *observation->windSpeedMetersPerSecond;
  if (!(t >= -100 && t <= 70) || !(h >= 0 && h <= 100) || !(w >= 0 && w <= 150) ||
      !(*observation->precipitationNextHourMillimeters >= 0) || observation->conditionCode.empty())
    __builtin_trap();
  return 0;
}
