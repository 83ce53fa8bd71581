#include "KivVeskVoice/ConductorBackends/WeatherPlace.h"

#include <charconv>

namespace kiv {
namespace {

// to_chars never reads the locale, unlike printf.
void appendFixed4(std::string& out, double value) {
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  out.append(buffer, written.ptr);
}

}  // namespace

std::string WeatherPlace::cacheKey() const {
  std::string key;
  appendFixed4(key, latitude);
  key += ',';
  appendFixed4(key, longitude);
  return key;
}

}  // namespace kiv
