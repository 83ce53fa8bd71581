#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"

#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kiv {
namespace {

constexpr std::int64_t kWikidataSearchBytes = 262'144;
constexpr std::int64_t kWikidataEntityDataBytes = 1'048'576;
constexpr std::int64_t kWikipediaBytes = 524'288;
constexpr std::int64_t kGdeltBytes = 1'048'576;
constexpr std::int64_t kBraveBytes = 524'288;

}  // namespace

KnowledgeSearchService::KnowledgeSearchService(ConductorJSONRequesting& client, BraveWebSearchConfiguration brave,
                                               Clock now, Executor& main, const SystemLocale& locale,
                                               KnowledgeSearchConfiguration configuration)
    : client_(client),
      brave_(std::move(brave)),
      now_(std::move(now)),
      main_(main),
      locale_(locale),
      configuration_(std::move(configuration)) {}

KnowledgeSearchService::KnowledgeSearchService(ConductorJSONRequesting& client, BraveWebSearchConfiguration brave,
                                               Executor& main, const SystemLocale& locale,
                                               KnowledgeSearchConfiguration configuration)
    : KnowledgeSearchService(client, std::move(brave), &KnowledgeSearchService::systemNow, main, locale,
                             std::move(configuration)) {}

ConductorDate KnowledgeSearchService::systemNow() {
  return std::chrono::time_point_cast<ConductorDate::duration>(std::chrono::system_clock::now());
}

std::string KnowledgeSearchService::userAgent() const {
  return configuration_.userAgent();
}

KnowledgeSearchService::OnlineRequest KnowledgeSearchService::wikidataEntitySearchRequest() const {
  return {configuration_.wikidataHost, kWikidataSearchBytes, {}};
}

KnowledgeSearchService::OnlineRequest KnowledgeSearchService::wikidataEntityDataRequest() const {
  return {configuration_.wikidataHost, kWikidataEntityDataBytes, {}};
}

KnowledgeSearchService::OnlineRequest KnowledgeSearchService::wikipediaPageQueryRequest(
    std::string_view languageCode) const {
  return {configuration_.wikipediaHost(languageCode), kWikipediaBytes, {}};
}

KnowledgeSearchService::OnlineRequest KnowledgeSearchService::gdeltArticleListRequest() const {
  return {configuration_.gdeltAPIHost, kGdeltBytes, {}};
}

KnowledgeSearchService::OnlineRequest KnowledgeSearchService::braveWebSearchRequest() const {
  OnlineRequest request{configuration_.braveAPIHost, kBraveBytes, {}};
  if (brave_.apiKey) request.additionalHeaders.emplace("X-Subscription-Token", *brave_.apiKey);
  return request;
}

ConductorJSONRequesting::Result KnowledgeSearchService::getJSON(const OnlineRequest& request, std::string_view url,
                                                                const TaskHandle& cancellation) {
  return client_.getJSON(url, {request.allowedHost}, userAgent(), request.maximumResponseBytes,
                         request.additionalHeaders, cancellation);
}

ConductorCancellationHandle KnowledgeSearchService::lookup(CacheKey::Mode mode, std::string query, Fetch fetch,
                                                           Completion completion) {
  using Result = ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>;
  auto work = [this, mode, query = std::move(query), fetch = std::move(fetch)](const TaskHandle& cancellation) {
    auto normalized = ConductorQueryInput::normalized(query, maximumQueryScalars);
    if (!normalized) return Result::failure(ConductorOnlineQueryError(ConductorOnlineQueryError::InvalidRequest{}));
    const CacheKey key{mode, std::move(*normalized)};
    if (auto cached = validCache(key)) return Result::success(std::move(*cached));

    LookupResult fetched = fetch(key.text, cancellation);
    if (fetched.isCancelled() || cancellation.isCancelled()) return Result::cancelled();
    if (fetched.hasError()) return Result::failure(fetched.error());
    ConductorQueryResult result = std::move(fetched).value();
    // Every lookup result has a lifetime; one without could never be found valid again.
    if (result.expiresAt) store(result, *result.expiresAt, key);
    return Result::success(std::move(result));
  };
  return runConductorWork<ConductorQueryResult, ConductorBackendError>(queue_, main_, std::move(work),
                                                                      std::move(completion));
}

std::size_t KnowledgeSearchService::CacheKeyHash::operator()(const CacheKey& key) const {
  std::size_t seed = static_cast<std::size_t>(key.mode);
  seed ^= std::hash<std::string>{}(key.text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

std::optional<ConductorQueryResult> KnowledgeSearchService::validCache(const CacheKey& key) {
  pruneExpiredCache(now_());
  auto found = cache_.find(key);
  if (found == cache_.end()) return std::nullopt;
  found->second.lastAccessOrdinal = ++cacheAccessOrdinal_;
  return found->second.result;
}

void KnowledgeSearchService::store(ConductorQueryResult result, ConductorDate expiresAt, const CacheKey& key) {
  pruneExpiredCache(now_());
  cache_.insert_or_assign(key, CacheEntry{std::move(result), expiresAt, ++cacheAccessOrdinal_});
  while (cache_.size() > cacheCapacity) {
    auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
      return a.second.lastAccessOrdinal < b.second.lastAccessOrdinal;
    });
    cache_.erase(oldest);
  }
}

void KnowledgeSearchService::pruneExpiredCache(ConductorDate at) {
  // An entry is valid strictly before its expiry; one that cannot be compared is gone too.
  std::erase_if(cache_, [at](const auto& entry) { return !isStrictlyBefore(at, entry.second.expiresAt); });
}

}  // namespace kiv
