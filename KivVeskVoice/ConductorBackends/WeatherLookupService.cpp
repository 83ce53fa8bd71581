#include "KivVeskVoice/ConductorBackends/WeatherLookupService.h"

#include "KivVeskVoice/ConductorBackends/AppleWeatherKitProvider.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"

#include <chrono>

namespace kiv {

using WeatherLookupCall = ConductorAsyncCall<ConductorQueryResult, ConductorBackendError>;

// One lookup on its way: what later steps need of earlier ones.
struct WeatherLookupService::Lookup {
  WeatherLookupCall call;
  std::string place;  // normalized, as typed
  WeatherPlace resolved;
  ConductorDate now;
  std::string key;
};

WeatherLookupService::WeatherLookupService(Executor& main, std::shared_ptr<WeatherPlaceResolving> resolver,
                                           std::shared_ptr<WeatherObservationProviding> primary,
                                           std::shared_ptr<WeatherObservationProviding> fallback, Clock now)
    : main_(main),
      resolver_(std::move(resolver)),
      primary_(std::move(primary)),
      fallback_(std::move(fallback)),
      now_(std::move(now)),
      self_(std::make_shared<WeatherLookupService*>(this)) {}

WeatherLookupService::WeatherLookupService(Executor& main, std::shared_ptr<PlaceGeocoder> geocoder,
                                           std::shared_ptr<WeatherService> weather)
    : WeatherLookupService(main, std::make_shared<WeatherPlaceResolver>(main, std::move(geocoder)),
                           std::make_shared<AppleWeatherKitProvider>(main, std::move(weather)), nullptr, [] {
                             return std::chrono::time_point_cast<ConductorDate::duration>(
                                 std::chrono::system_clock::now());
                           }) {}

WeatherLookupService::~WeatherLookupService() { *self_ = nullptr; }

std::vector<std::string> WeatherLookupService::cachedKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : cache_) keys.push_back(key);
  return keys;
}

ConductorCancellationHandle WeatherLookupService::lookup(std::string_view text, Completion completion) {
  WeatherLookupCall call(main_, std::move(completion));
  auto place = ConductorQueryInput::normalized(text, maximumPlaceScalars);
  if (!place) {
    call.fail(WeatherLookupError::invalidPlace);
    return call.handle();
  }
  auto lookup = std::make_shared<Lookup>(Lookup{call, std::move(*place), {}, {}, {}});
  auto resolving = resolver_->resolve(
      lookup->place, [self = self_, lookup](ConductorAsyncResult<WeatherPlace, ConductorBackendError> resolved) {
        WeatherLookupService* service = *self;
        if (!service || resolved.isCancelled()) {
          lookup->call.resolve(WeatherLookupCall::Result::cancelled());
          return;
        }
        if (lookup->call.isCancelled()) return;
        if (resolved.hasError()) {
          lookup->call.fail(resolved.error());
          return;
        }
        lookup->resolved = std::move(resolved).value();
        lookup->now = service->now_();
        service->pruneExpired(lookup->now);
        lookup->key = lookup->place + "|" + lookup->resolved.cacheKey();
        if (auto hit = service->cache_.find(lookup->key); hit != service->cache_.end()) {
          lookup->call.resolve(WeatherLookupCall::Result::success(hit->second.result));
          return;
        }
        service->observe(lookup, false);
      });
  call.handle().onCancel([resolving] { resolving.cancel(); });
  return call.handle();
}

void WeatherLookupService::observe(const std::shared_ptr<Lookup>& lookup, bool usingFallback) {
  WeatherObservationProviding& provider = usingFallback ? *fallback_ : *primary_;
  auto observing = provider.observation(
      lookup->resolved, [self = self_, lookup, usingFallback](
                            ConductorAsyncResult<ValidatedWeatherObservation, ConductorBackendError> observed) {
        WeatherLookupService* service = *self;
        // A cancellation stays one: the fallback is never asked after it.
        if (!service || observed.isCancelled()) {
          lookup->call.resolve(WeatherLookupCall::Result::cancelled());
          return;
        }
        if (lookup->call.isCancelled()) return;
        if (observed.hasError()) {
          if (!usingFallback && service->fallback_) {
            service->observe(lookup, true);
          } else {
            lookup->call.fail(observed.error());
          }
          return;
        }
        service->finish(lookup, observed.value());
      });
  lookup->call.handle().onCancel([observing] { observing.cancel(); });
}

void WeatherLookupService::finish(const std::shared_ptr<Lookup>& lookup, const ValidatedWeatherObservation& observation) {
  const ConductorDate t = lookup->now;
  const ConductorDate expiry = observation.validUntil && isStrictlyBefore(t, *observation.validUntil)
                                   ? *observation.validUntil
                                   : addingSeconds(t, defaultLifetime);
  WeatherLookupOutput output{
      .requestedPlace = lookup->place,
      .resolvedPlace = lookup->resolved.displayName,
      .observedAt = observation.observedAt,
      .temperatureCelsius = observation.temperatureCelsius,
      .apparentTemperatureCelsius = observation.apparentTemperatureCelsius,
      .relativeHumidityPercent = observation.relativeHumidityPercent,
      .windSpeedMetersPerSecond = observation.windSpeedMetersPerSecond,
      .precipitationNextHourMillimeters = observation.precipitationNextHourMillimeters,
      .conditionCode = observation.conditionCode,
      .provider = observation.provider,
      .attribution = observation.attribution,
  };
  ConductorQueryResult result{std::move(output), t, expiry, ConductorQueryResult::Retention::ephemeral};
  lookup->call.resolve(WeatherLookupCall::Result::success(result));  // delivered later, on the main executor
  evictIfFull();
  cache_.insert_or_assign(lookup->key, CacheEntry{std::move(result), expiry});
}

void WeatherLookupService::pruneExpired(ConductorDate now) {
  std::erase_if(cache_, [now](const auto& entry) { return !isStrictlyBefore(now, entry.second.expiresAt); });
}

void WeatherLookupService::evictIfFull() {
  if (cache_.size() < cacheCapacity) return;
  auto earliest = cache_.begin();
  for (auto it = cache_.begin(); it != cache_.end(); ++it)
    if (it->second.expiresAt < earliest->second.expiresAt) earliest = it;
  cache_.erase(earliest);
}

}  // namespace kiv
