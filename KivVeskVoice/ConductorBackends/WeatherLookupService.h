#pragma once
// The back-end of the spoken weather query: the place is resolved, current conditions are asked
// for, and the answer becomes a result held in a small in-memory cache for as long as the
// weather source calls it current. Runs on the main executor, which alone touches the cache;
// nothing is written to disk.
#include "KivVeskVoice/ConductorBackends/WeatherObservationProviding.h"
#include "KivVeskVoice/ConductorBackends/WeatherPlaceResolver.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryBackends.h"
#include "common/Executor.h"
#include "platform/PlaceGeocoder.h"
#include "platform/WeatherService.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kiv {

class WeatherLookupService final : public ConductorWeatherLookingUp {
 public:
  // Must be safe from any thread.
  using Clock = std::function<ConductorDate()>;

  static constexpr std::size_t cacheCapacity = 32;
  static constexpr std::int64_t maximumPlaceScalars = 80;
  // How long a result stays cached when the source names no later expiry, in seconds.
  static constexpr double defaultLifetime = 600;

  // `main` must outlive the service and every lookup in flight. `fallback` may be null.
  WeatherLookupService(Executor& main, std::shared_ptr<WeatherPlaceResolving> resolver,
                       std::shared_ptr<WeatherObservationProviding> primary,
                       std::shared_ptr<WeatherObservationProviding> fallback, Clock now);
  // The table and the geocoder for places, the weather service as the only provider (no
  // fallback), the system clock.
  WeatherLookupService(Executor& main, std::shared_ptr<PlaceGeocoder> geocoder,
                       std::shared_ptr<WeatherService> weather);
  ~WeatherLookupService() override;
  WeatherLookupService(const WeatherLookupService&) = delete;
  WeatherLookupService& operator=(const WeatherLookupService&) = delete;

  // The place is normalized at 80 scalars (else `invalidPlace`, and nothing else happens), then
  // resolved (its errors passed on). One reading of the clock then serves the prune, the key,
  // the expiry and the result. The key is the normalized text as typed, "|", and the place's
  // cache key. A cached result is answered as stored; otherwise the primary provider is asked,
  // and on its failure the fallback if there is one (never after a cancellation). The result
  // lives until the observation's `validUntil` when that is later than now, else 600 s.
  ConductorCancellationHandle lookup(std::string_view place, Completion completion) override;

  // The keys held now, in the cache's order.
  std::vector<std::string> cachedKeys() const;

 private:
  struct CacheEntry {
    ConductorQueryResult result;
    ConductorDate expiresAt;
  };
  struct Lookup;

  void pruneExpired(ConductorDate now);
  // Makes room for one more entry: at capacity, the entry that expires first goes (the first
  // met in the cache's order among equals).
  void evictIfFull();
  void observe(const std::shared_ptr<Lookup>& lookup, bool usingFallback);
  void finish(const std::shared_ptr<Lookup>& lookup, const ValidatedWeatherObservation& observation);

  Executor& main_;
  std::shared_ptr<WeatherPlaceResolving> resolver_;
  std::shared_ptr<WeatherObservationProviding> primary_;
  std::shared_ptr<WeatherObservationProviding> fallback_;
  Clock now_;
  std::map<std::string, CacheEntry> cache_;
  // Cleared on destruction, so answers that arrive afterwards leave the service alone.
  std::shared_ptr<WeatherLookupService*> self_;
};

}  // namespace kiv
