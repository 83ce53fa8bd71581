#pragma once
// Current conditions from MET Norway's locationforecast 2.0 ("compact"), free under CC BY 4.0
// and keyless: one GET per observation through the ephemeral HTTPS client, with the lookups'
// identifying User-Agent. The first step of the forecast's time series is the observation; the
// reply's `Expires` says how long it is current. The values pass the same bounds as any other
// source's: temperature −100 to 70 °C, relative humidity 0 to 100 %, wind 0 to 150 m/s, bounds
// included; the compact form has no felt temperature, so none is reported.
#include "KivVeskVoice/ConductorBackends/ConductorJSONRequesting.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchConfiguration.h"
#include "KivVeskVoice/ConductorBackends/WeatherObservationProviding.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv {

class MetNorwayWeatherProvider final : public WeatherObservationProviding {
 public:
  // A compact forecast for one place is some 30 kB; this leaves room without taking anything.
  static constexpr std::int64_t maximumResponseBytes = 524'288;

  // `client` and `main` must outlive the provider. Requests run one at a time on the
  // provider's own queue; answers reach `main`.
  MetNorwayWeatherProvider(ConductorJSONRequesting& client, Executor& main,
                           KnowledgeSearchConfiguration configuration = {});
  // Finishes the request in progress; its answer still reaches `main`.
  ~MetNorwayWeatherProvider() override = default;
  MetNorwayWeatherProvider(const MetNorwayWeatherProvider&) = delete;
  MetNorwayWeatherProvider& operator=(const MetNorwayWeatherProvider&) = delete;

  // The client's errors pass on unchanged (a refused status such as 403 or 429 is its
  // `HttpStatus`); an unreadable body is `DecodingFailed`; a missing field or a value out of
  // bounds is WeatherLookupError::noValidatedObservation. Status 203, which the service sends
  // for a version it means to retire, still answers, and is logged once.
  ConductorCancellationHandle observation(const WeatherPlace& place, Completion completion) override;

  // "https://<host>/weatherapi/locationforecast/2.0/compact?lat=<lat>&lon=<lon>", each
  // coordinate with four decimals (the service's own limit; more only defeats its cache).
  static std::string requestURL(std::string_view host, const WeatherPlace& place);

  // One reply read strictly: the first time step's time, its instant air temperature, relative
  // humidity and wind speed, and its next hour's symbol code and precipitation; `validUntil`
  // from the `Expires` field when it reads as an HTTP date, else none.
  static std::expected<ValidatedWeatherObservation, ConductorBackendError> decoded(
      const ConductorJSONResponse& response);

  // "MET Norway", its licence page and "Data from MET Norway (CC BY 4.0)", the credit the
  // licence asks for; no logo mark.
  static QuerySourceAttribution attribution();

 private:
  ConductorJSONRequesting& client_;
  Executor& main_;
  KnowledgeSearchConfiguration configuration_;
  std::atomic<bool> deprecationLogged_{false};
  std::atomic<bool> placeholderContactLogged_{false};
  SerialQueue queue_{"com.kivvoice.weather.metNorway"};  // last: drains before the rest goes
};

}  // namespace kiv
