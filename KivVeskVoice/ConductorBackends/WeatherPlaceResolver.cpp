#include "KivVeskVoice/ConductorBackends/WeatherPlaceResolver.h"

#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"
#include "KivVeskVoice/ConductorContracts/ConductorTextEquivalence.h"
#include "textcore/TextFolding.h"

#include <cmath>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kiv {
namespace {

using PlaceResolutionCall = ConductorAsyncCall<WeatherPlace, ConductorBackendError>;

struct KnownPlace {
  WeatherPlace place;
  std::vector<std::string> aliases;
};

const std::vector<KnownPlace>& knownPlaceList() {
  static const std::vector<KnownPlace> list{
      {{"渋谷, 東京", 35.6595, 139.7005}, {"渋谷", "渋谷区", "shibuya"}},
      {{"東京", 35.6762, 139.6503}, {"東京", "東京都", "tokyo"}},
      {{"新宿, 東京", 35.6938, 139.7034}, {"新宿", "新宿区", "shinjuku"}},
      {{"大阪", 34.6937, 135.5023}, {"大阪", "大阪市", "osaka"}},
      {{"京都", 35.0116, 135.7681}, {"京都", "京都市", "kyoto"}},
      {{"名古屋", 35.1815, 136.9066}, {"名古屋", "名古屋市", "nagoya"}},
      {{"札幌", 43.0618, 141.3545}, {"札幌", "札幌市", "sapporo"}},
      {{"福岡", 33.5902, 130.4017}, {"福岡", "福岡市", "fukuoka"}},
      {{"那覇", 26.2124, 127.6809}, {"那覇", "那覇市", "naha"}},
      {{"横浜", 35.4437, 139.638}, {"横浜", "横浜市", "yokohama"}},
      {{"仙台", 38.2682, 140.8694}, {"仙台", "仙台市", "sendai"}},
      {{"広島", 34.3853, 132.4553}, {"広島", "広島市", "hiroshima"}},
      {{"New York", 40.7128, -74.006}, {"ニューヨーク", "new york", "new york city"}},
      {{"London", 51.5072, -0.1276}, {"ロンドン", "london"}},
      {{"Paris", 48.8566, 2.3522}, {"パリ", "paris"}},
  };
  return list;
}

std::string lowercasedPlace(const icu::UnicodeString& text) {
  icu::UnicodeString lower(text);
  lower.toLower(icu::Locale::getRoot());
  std::string out;
  lower.toUTF8String(out);
  return out;
}

// Four decimals: times 10000, rounded to the nearest whole number with halves away from zero.
double roundedToFourDecimals(double degrees) { return std::round(degrees * 10000.0) / 10000.0; }

std::optional<WeatherPlace> geocodedPlace(const std::string& place, const PlaceGeocoder::Placemark& first) {
  if (!first.location || !PlaceGeocoder::isValid(*first.location)) return std::nullopt;
  std::vector<std::string> kept;
  for (const auto* part : {&first.locality, &first.administrativeArea, &first.country}) {
    if (!*part) continue;
    bool repeated = false;
    for (const auto& earlier : kept) repeated = repeated || canonicallyEquivalent(earlier, **part);
    if (!repeated) kept.push_back(**part);
  }
  std::string displayName;
  for (const auto& part : kept) displayName += (displayName.empty() ? "" : ", ") + part;
  if (displayName.empty()) displayName = place;
  return WeatherPlace{std::move(displayName), roundedToFourDecimals(first.location->latitude),
                      roundedToFourDecimals(first.location->longitude)};
}

}  // namespace

WeatherPlaceResolver::WeatherPlaceResolver(Executor& main, std::shared_ptr<PlaceGeocoder> geocoder)
    : main_(main), geocoder_(std::move(geocoder)) {}

const std::map<std::string, WeatherPlace>& WeatherPlaceResolver::knownPlaces() {
  static const std::map<std::string, WeatherPlace> table = [] {
    std::map<std::string, WeatherPlace> built;
    for (const auto& known : knownPlaceList())
      for (const auto& alias : known.aliases)
        built.emplace(lowercasedPlace(icu::UnicodeString::fromUTF8(alias)), known.place);
    return built;
  }();
  return table;
}

std::string WeatherPlaceResolver::tableKey(std::string_view place) {
  // The fold is locale-independent, so folding "under Japanese" is this fold; accents stay.
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(place.data(), static_cast<std::int32_t>(place.size())));
  return lowercasedPlace(foldForComparison(text, FoldingScope{.diacritics = false, .width = true}));
}

ConductorCancellationHandle WeatherPlaceResolver::resolve(std::string_view text, Completion completion) {
  PlaceResolutionCall call(main_, std::move(completion));
  auto place = ConductorQueryInput::normalized(text, maximumPlaceScalars);
  if (!place) {
    call.fail(WeatherLookupError::invalidPlace);
    return call.handle();
  }
  const auto& table = knownPlaces();
  if (auto known = table.find(tableKey(*place)); known != table.end()) {
    call.succeed(known->second);
    return call.handle();
  }
  Executor& main = main_;
  geocoder_->geocodeAddressString(
      *place, [&main, call, place = *place](std::expected<std::vector<PlaceGeocoder::Placemark>, PlatformError> found) {
        // Read on the main executor, like the rest of the resolution.
        main.post([call, place, found = std::move(found)] {
          if (call.isCancelled()) return;
          std::optional<WeatherPlace> resolved;
          if (found && !found->empty()) resolved = geocodedPlace(place, found->front());
          if (resolved) {
            call.succeed(std::move(*resolved));
          } else {
            call.fail(WeatherLookupError::placeNotFound);
          }
        });
      });
  return call.handle();
}

}  // namespace kiv
