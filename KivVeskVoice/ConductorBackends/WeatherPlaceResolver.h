#pragma once
// Turns a spoken place into a display name and coordinates: a fixed table of well-known places
// first, then the system geocoder. Runs on the main executor; the geocoder's answer is brought
// back there before it is read.
#include "KivVeskVoice/ConductorBackends/WeatherPlace.h"
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorBackendError.h"
#include "common/Executor.h"
#include "platform/PlaceGeocoder.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kiv {

class WeatherPlaceResolving {
 public:
  using Completion = ConductorAsyncCompletion<WeatherPlace, ConductorBackendError>;
  virtual ~WeatherPlaceResolving() = default;
  virtual ConductorCancellationHandle resolve(std::string_view text, Completion completion) = 0;
};

class WeatherPlaceResolver final : public WeatherPlaceResolving {
 public:
  static constexpr std::int64_t maximumPlaceScalars = 80;

  // `main` must outlive every resolution in flight.
  WeatherPlaceResolver(Executor& main, std::shared_ptr<PlaceGeocoder> geocoder);

  // The 15 well-known places under their 43 lowercased aliases, built on first use.
  static const std::map<std::string, WeatherPlace>& knownPlaces();
  // The text folded for case and width (not accents), then lowercased: what the table is
  // searched with.
  static std::string tableKey(std::string_view place);

  // The text is normalized at 80 scalars (else `invalidPlace`). A table hit answers the place as
  // listed without the geocoder. Otherwise the normalized text is geocoded and only its first
  // placemark is read: a geocoder error, no placemark, no location or an invalid coordinate is
  // `placeNotFound`. The display name joins locality, administrative area and country (absent
  // and repeated parts left out), else the text itself; the coordinates are rounded to four
  // decimals, halves away from zero. Fails only with WeatherLookupError.
  ConductorCancellationHandle resolve(std::string_view text, Completion completion) override;

 private:
  Executor& main_;
  std::shared_ptr<PlaceGeocoder> geocoder_;
};

}  // namespace kiv
