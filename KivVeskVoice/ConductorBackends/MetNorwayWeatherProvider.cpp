#include "KivVeskVoice/ConductorBackends/MetNorwayWeatherProvider.h"

#include "KivVeskVoice/ConductorBackends/FixedFormatDate.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"
#include "common/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using ForecastJson = nlohmann::json;
using ForecastResult = ConductorAsyncResult<ValidatedWeatherObservation, ConductorBackendError>;

const Logger& metNorwayLog() {
  static const Logger logger("MetNorwayWeatherProvider");
  return logger;
}

std::string fourDecimals(double degrees) {
  // A value that rounds to zero is written "0.0000", never "-0.0000".
  degrees = std::round(degrees * 10000.0) / 10000.0;
  if (degrees == 0) degrees = 0;
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::fixed, 4);
  return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

bool forecastWithin(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

// The member `key` of an object, or null when the value is no object or has no such member.
const ForecastJson* forecastMember(const ForecastJson* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

std::optional<double> number(const ForecastJson* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

const std::string* forecastText(const ForecastJson* value) {
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The digits of `text` as a number, or none when any is no ASCII digit.
std::optional<int> digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An HTTP date in its one current form, "Tue, 15 Dec 2026 22:30:00 GMT"; anything else
// (the obsolete forms, an offset, a date that does not exist) reads as nothing.
std::optional<ConductorDate> httpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 7> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  if (std::ranges::find(days, text.substr(0, 3)) == days.end()) return std::nullopt;
  const auto month = std::ranges::find(months, text.substr(8, 3));
  const auto day = digits(text.substr(5, 2));
  const auto year = digits(text.substr(12, 4));
  const auto hour = digits(text.substr(17, 2));
  const auto minute = digits(text.substr(20, 2));
  const auto second = digits(text.substr(23, 2));
  if (month == months.end() || !day || !year || !hour || !minute || !second || *hour > 23 || *minute > 59 ||
      *second > 60)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(month - months.begin() + 1)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  const auto seconds = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(*hour) +
                       std::chrono::minutes(*minute) + std::chrono::seconds(*second);
  return conductorDate(std::chrono::duration<double, std::milli>(seconds).count());
}

}  // namespace

MetNorwayWeatherProvider::MetNorwayWeatherProvider(ConductorJSONRequesting& client, Executor& main,
                                                   KnowledgeSearchConfiguration configuration)
    : client_(client), main_(main), configuration_(std::move(configuration)) {}

std::string MetNorwayWeatherProvider::requestURL(std::string_view host, const WeatherPlace& place) {
  return "https://" + std::string(host) + "/weatherapi/locationforecast/2.0/compact?lat=" +
         fourDecimals(place.latitude) + "&lon=" + fourDecimals(place.longitude);
}

QuerySourceAttribution MetNorwayWeatherProvider::attribution() {
  return QuerySourceAttribution{"MET Norway", *ConductorURL::parse("https://api.met.no/doc/License"),
                                "Data from MET Norway (CC BY 4.0)", std::nullopt};
}

std::expected<ValidatedWeatherObservation, ConductorBackendError> MetNorwayWeatherProvider::decoded(
    const ConductorJSONResponse& response) {
  const ForecastJson document = ForecastJson::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded())
    return std::unexpected(ConductorOnlineQueryError(ConductorOnlineQueryError::DecodingFailed{}));
  const auto refused = std::unexpected(ConductorBackendError(WeatherLookupError::noValidatedObservation));

  const ForecastJson* series = forecastMember(forecastMember(&document, "properties"), "timeseries");
  if (!series || !series->is_array() || series->empty()) return refused;
  const ForecastJson& first = series->front();
  const ForecastJson* data = forecastMember(&first, "data");
  const ForecastJson* instant = forecastMember(forecastMember(data, "instant"), "details");
  const ForecastJson* nextHour = forecastMember(data, "next_1_hours");

  const std::string* time = forecastText(forecastMember(&first, "time"));
  const auto observedAt = time ? readFixedFormatDate(*time, "yyyy-MM-dd'T'HH:mm:ss'Z'") : std::nullopt;
  const auto temperature = number(forecastMember(instant, "air_temperature"));
  const auto humidity = number(forecastMember(instant, "relative_humidity"));
  const auto wind = number(forecastMember(instant, "wind_speed"));
  const std::string* symbol = forecastText(forecastMember(forecastMember(nextHour, "summary"), "symbol_code"));
  const auto precipitation = number(forecastMember(forecastMember(nextHour, "details"), "precipitation_amount"));

  if (!observedAt || !temperature || !humidity || !wind || !symbol || symbol->empty() || !precipitation)
    return refused;
  if (!forecastWithin(*temperature, -100, 70) || !forecastWithin(*humidity, 0, 100) || !forecastWithin(*wind, 0, 150))
    return refused;
  // Not a bound of the lookup, but an amount below nothing is no measurement.
  if (!std::isfinite(*precipitation) || *precipitation < 0) return refused;

  std::optional<ConductorDate> validUntil;
  if (auto expires = response.httpResponse.value("Expires"))
    validUntil = httpDate(*expires);

  return ValidatedWeatherObservation{
      .observedAt = *observedAt,
      .validUntil = validUntil,
      .temperatureCelsius = *temperature,
      .apparentTemperatureCelsius = std::nullopt,
      .relativeHumidityPercent = *humidity,
      .windSpeedMetersPerSecond = *wind,
      .precipitationNextHourMillimeters = *precipitation,
      .conditionCode = *symbol,
      .provider = WeatherLookupOutput::Provider::metNorway,
      .attribution = attribution(),
  };
}

ConductorCancellationHandle MetNorwayWeatherProvider::observation(const WeatherPlace& place, Completion completion) {
  // Once, at the first request: a copy built without a contact names nobody MET Norway could
  // reach. The application has one provider.
  if (configuration_.hasPlaceholderContact() && !placeholderContactLogged_.exchange(true))
    metNorwayLog().notice("event=placeholder_contact detail=built_without_KIV_USER_AGENT_CONTACT");
  auto work = [this, url = requestURL(configuration_.metNorwayHost, place)](const TaskHandle& cancellation) {
    auto reply = client_.getJSON(url, {configuration_.metNorwayHost}, configuration_.userAgent(),
                                 maximumResponseBytes, {}, cancellation);
    if (reply.isCancelled() || cancellation.isCancelled()) return ForecastResult::cancelled();
    if (reply.hasError()) return ForecastResult::failure(reply.error());
    const ConductorJSONResponse& response = reply.value();
    if (response.httpResponse.statusCode == 203 && !deprecationLogged_.exchange(true))
      metNorwayLog().notice("event=deprecated_api status=203");
    auto observation = decoded(response);
    if (!observation) return ForecastResult::failure(std::move(observation.error()));
    return ForecastResult::success(std::move(*observation));
  };
  return runConductorWork<ValidatedWeatherObservation, ConductorBackendError>(queue_, main_, std::move(work),
                                                                             std::move(completion));
}

}  // namespace kiv
