#pragma once
// The back-end of the spoken "Search & Answer" action: the fact, news and general web lookups
// run here, one after another on the service's own queue, and share its HTTPS client, its
// request identity and a small in-memory cache of their results. Only the queue touches the
// cache. Nothing is written to disk: the cache is empty at every start.
//
// Every lookup has one shape (`lookup`): the query is normalized first (else `InvalidRequest`,
// before the cache or the network is touched), a valid cached result is returned unchanged,
// and otherwise the lookup's own fetch runs and its result is stored until its `expiresAt`.
//
// The fact lookup asks Wikidata for the question's subject in the question's language, then
// reads the first hit's entity data for its Wikipedia page and, for an elevation question, its
// elevation, and adds the introduction of that page: at most three requests, one after another.
// The news lookup asks GDELT for the last day's articles and keeps up to five distinct
// headlines, two per site at most; when the service cannot answer it hands the query to a
// search results page instead. The general web search, without a Brave Search API key, is
// always that hand-off and sends nothing.
#include "KivVeskVoice/ConductorBackends/ConductorJSONRequesting.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchConfiguration.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchReplies.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryBackends.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "platform/SystemLocale.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

class KnowledgeSearchService : public ConductorKnowledgeSearching {
 public:
  // Called from the service's queue; must be safe from any thread.
  using Clock = std::function<ConductorDate()>;
  using Completion = ConductorKnowledgeSearching::Completion;

  static constexpr std::size_t cacheCapacity = 32;
  static constexpr std::int64_t maximumQueryScalars = 180;
  // How long a result stays cached, in seconds.
  static constexpr double factAnswerLife = 86'400;
  static constexpr double newsHeadlinesLife = 300;
  static constexpr double newsHandoffLife = 120;
  static constexpr double generalWebLife = 300;

  // `client`, `main` and `locale` must outlive the service; `locale` is read on the service's
  // queue, for the user's preferred languages.
  KnowledgeSearchService(ConductorJSONRequesting& client, BraveWebSearchConfiguration brave, Clock now,
                         Executor& main, const SystemLocale& locale, KnowledgeSearchConfiguration configuration = {});
  // The same on the system clock.
  KnowledgeSearchService(ConductorJSONRequesting& client, BraveWebSearchConfiguration brave, Executor& main,
                         const SystemLocale& locale, KnowledgeSearchConfiguration configuration = {});
  // Finishes the lookups already queued; their results still reach `main`.
  ~KnowledgeSearchService() override = default;
  KnowledgeSearchService(const KnowledgeSearchService&) = delete;
  KnowledgeSearchService& operator=(const KnowledgeSearchService&) = delete;

  const BraveWebSearchConfiguration& brave() const { return brave_; }
  const KnowledgeSearchConfiguration& configuration() const { return configuration_; }

  // "KivVoice/1.0 (<contact address>; <contact e-mail>)", the same on every request.
  std::string userAgent() const;

  static ConductorDate systemNow();

  // Answers a fact question from Wikidata and Wikipedia, cached for a day. Fails with the
  // search request's own error, or `ServiceUnavailable` when nothing was found; errors of the
  // entity data and of the introduction only leave their items out.
  ConductorCancellationHandle lookupFact(std::string_view query, Completion completion) override;

  // Up to five recent headlines for five minutes, or for two minutes a hand-off to a results
  // page when the news service is busy, slow, broken or has nothing usable. Its other failures
  // (a refused status, host or content type, an oversized reply) are passed on.
  ConductorCancellationHandle latestNews(std::string_view query, Completion completion) override;
  // Without a key, a hand-off to a results page carrying the query, and no request; with one,
  // up to five web results. Either is kept five minutes.
  ConductorCancellationHandle generalWebSearch(std::string_view query, Completion completion) override;

  // The news service's query: a fixed expression in four languages for a question about
  // artificial intelligence, else the query unchanged.
  static std::string gdeltQuery(std::string_view normalizedQuery);
  // In reply order: at most five, two per host, each with an HTTPS address without tracking
  // items and a clean title, none the same article or nearly the same headline as one before.
  // Headlines are compared folded under `localeIdentifier`, the user's current locale.
  static std::vector<KnowledgeSearchItem> filteredNewsItems(const std::vector<GDELTArticle>& articles,
                                                            std::string_view localeIdentifier);
  // Letters, marks and numbers of the title folded for case, accents and width.
  static std::string normalizedHeadline(std::string_view title, std::string_view localeIdentifier);
  // An HTTPS address with a host, without its fragment and its tracking query items.
  static std::optional<ConductorURL> canonicalNewsURL(std::string_view address);
  // "20240501T101500Z" or "20240501101500", in UTC.
  static std::optional<ConductorDate> parseGDELTDate(std::optional<std::string_view> text);
  // A full date, "T", a time with seconds and "Z" or an offset.
  static std::optional<ConductorDate> parsePageAge(std::optional<std::string_view> text);

  // The language of a question: "ja", "ko", "de", "fr", "es", "zh" or "en". A question in
  // Chinese characters alone is Japanese when the user's first preferred language is.
  static std::string preferredWikiLanguage(std::string_view query, const SystemLocale& locale);

  // A snippet as shown: white space runs made one blank, trimmed, at most 1200 characters
  // (grapheme clusters) and then at most 1200 Unicode scalars, cut on whole characters; nothing
  // for nothing or a blank text.
  static std::optional<std::string> cleanSnippet(std::optional<std::string_view> text);
  static constexpr std::size_t maximumSnippetCharacters = 1200;

  // The number in the decimal style of the language's locale, 0 to 2 fraction digits, ties to
  // even: 3776.24 in Japanese is "3,776.24", 2962 in German "2.962".
  static std::string localizedNumber(double value, std::string_view language);
  static std::string elevationLabel(std::string_view language);

 protected:
  // A cached result belongs to one kind of lookup and one normalized query, compared exactly.
  struct CacheKey {
    enum class Mode { fact = 0, news = 1, general = 2 };
    Mode mode = Mode::fact;
    std::string text;
    bool operator==(const CacheKey&) const = default;
  };

  // What one request may reach: its only allowed host, its byte limit and its extra header
  // fields.
  struct OnlineRequest {
    std::string allowedHost;
    std::int64_t maximumResponseBytes = 0;
    std::map<std::string, std::string> additionalHeaders;
    bool operator==(const OnlineRequest&) const = default;
  };
  OnlineRequest wikidataEntitySearchRequest() const;
  OnlineRequest wikidataEntityDataRequest() const;
  OnlineRequest wikipediaPageQueryRequest(std::string_view languageCode) const;
  OnlineRequest gdeltArticleListRequest() const;
  // Carries the key as "X-Subscription-Token" when one is configured, even an empty one.
  OnlineRequest braveWebSearchRequest() const;

  // One request through the client with the service's User-Agent. On the service's queue only.
  ConductorJSONRequesting::Result getJSON(const OnlineRequest& request, std::string_view url,
                                          const TaskHandle& cancellation);

  using LookupResult = ConductorAsyncResult<ConductorQueryResult, ConductorOnlineQueryError>;
  // The lookup's own work for a normalized query, on the service's queue: it may block on the
  // client, and answers a result whose `expiresAt` says how long to cache it.
  using Fetch = std::function<LookupResult(const std::string& normalizedQuery, const TaskHandle& cancellation)>;

  // Runs one lookup in its shape on the service's queue; `completion` runs on `main`. A failed
  // or cancelled fetch stores nothing.
  ConductorCancellationHandle lookup(CacheKey::Mode mode, std::string query, Fetch fetch, Completion completion);

  ConductorDate now() const { return now_(); }

  // The page of an entity on the Wikidata site; nothing when the text is not a URL.
  std::optional<ConductorURL> wikidataPageURL(std::string_view entityID) const;

 private:
  struct CacheKeyHash {
    std::size_t operator()(const CacheKey& key) const;
  };
  struct CacheEntry {
    ConductorQueryResult result;
    ConductorDate expiresAt;
    std::uint64_t lastAccessOrdinal = 0;
  };

  // The cache, on the service's queue only.
  std::optional<ConductorQueryResult> validCache(const CacheKey& key);
  void store(ConductorQueryResult result, ConductorDate expiresAt, const CacheKey& key);
  void pruneExpiredCache(ConductorDate at);

  // The fact lookup's steps, on the service's queue.
  template <class T>
  using Step = ConductorAsyncResult<T, ConductorOnlineQueryError>;
  LookupResult factAnswer(const std::string& question, const TaskHandle& cancellation);
  Step<std::vector<WikidataSearchEntity>> wikidataSearch(std::string_view subject, std::string_view language,
                                                         const TaskHandle& cancellation);
  // The document undecoded: the two readers decode it each on its own.
  Step<std::string> wikidataEntityData(std::string_view entityID, const TaskHandle& cancellation);
  // Nothing when the page is missing, of another entity, without text or not on the edition's
  // own HTTPS address.
  Step<std::optional<KnowledgeSearchItem>> wikipediaIntroduction(std::string_view title,
                                                                 std::string_view expectedEntityID,
                                                                 std::string_view language,
                                                                 const TaskHandle& cancellation);
  QuerySourceAttribution factAttribution() const;

  LookupResult newsAnswer(const std::string& query, const TaskHandle& cancellation);
  // The results page for `searchText`, as a result of `kind` living `life` seconds from
  // `generatedAt`; nothing when the address cannot be formed.
  std::optional<ConductorQueryResult> browserHandoff(KnowledgeSearchOutput::Kind kind, const std::string& query,
                                                     const std::string& searchText,
                                                     std::optional<std::string> notice, ConductorDate generatedAt,
                                                     double life) const;
  LookupResult webAnswer(const std::string& query, const TaskHandle& cancellation);
  Step<KnowledgeSearchOutput> braveSearch(const std::string& query, const std::string& apiKey,
                                          const TaskHandle& cancellation);

  ConductorJSONRequesting& client_;
  BraveWebSearchConfiguration brave_;
  Clock now_;
  Executor& main_;
  const SystemLocale& locale_;
  KnowledgeSearchConfiguration configuration_;
  std::unordered_map<CacheKey, CacheEntry, CacheKeyHash> cache_;
  std::uint64_t cacheAccessOrdinal_ = 0;
  SerialQueue queue_{"com.kivvoice.knowledge-search"};  // last: drains before the rest goes
};

}  // namespace kiv
