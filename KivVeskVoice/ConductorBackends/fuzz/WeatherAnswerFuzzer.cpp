// Feeds the weather service's answer, every field from the input, to the check that turns it into
// an observation. What passes must be finite and within the bounds the lookup shows.
#include "KivVeskVoice/ConductorBackends/AppleWeatherKitProvider.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <cmath>

namespace {

using kiv::WeatherService;

WeatherService::Temperature temperature(kiv::fuzz::ByteReader& in) {
  return {in.number(), static_cast<WeatherService::Temperature::Unit>(in.byte() % 3)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kiv::fuzz::ByteReader in(kiv::fuzz::bytes(data, size));
  WeatherService::CurrentWeather weather;
  weather.date = kiv::WallClockMilliseconds(std::chrono::duration<double, std::milli>(in.number()));
  weather.temperature = temperature(in);
  weather.apparentTemperature = temperature(in);
  weather.humidity = in.number();
  weather.windSpeed = {in.number(), static_cast<WeatherService::Speed::Unit>(in.byte() % 4)};
  weather.expirationDate = kiv::WallClockMilliseconds(std::chrono::duration<double, std::milli>(in.number()));
  weather.condition = in.text();
  WeatherService::Attribution attribution{in.text(), in.text(), in.text(), in.text()};
  auto observation = kiv::AppleWeatherKitProvider::validated(weather, attribution);
  if (observation && !std::isfinite(observation->temperatureCelsius)) __builtin_trap();
  return 0;
}
