// The general web search of the knowledge search service: the Brave Search API with a key,
// else a hand-off to its results page.
#include "KivVeskVoice/ConductorBackends/FixedFormatDate.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeQueryURL.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"

namespace kiv {
namespace {

using WebSearchError = ConductorOnlineQueryError;

constexpr std::size_t kResultsLookedAt = 5;
constexpr std::int64_t kLongestWebTitleScalars = 300;

}  // namespace

std::optional<ConductorDate> KnowledgeSearchService::parsePageAge(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return readFixedFormatDate(*text, "yyyy-MM-dd'T'HH:mm:ssXXX");
}

ConductorCancellationHandle KnowledgeSearchService::generalWebSearch(std::string_view query, Completion completion) {
  return lookup(
      CacheKey::Mode::general, std::string(query),
      [this](const std::string& normalized, const TaskHandle& cancellation) { return webAnswer(normalized, cancellation); },
      std::move(completion));
}

KnowledgeSearchService::LookupResult KnowledgeSearchService::webAnswer(const std::string& query,
                                                                       const TaskHandle& cancellation) {
  const ConductorDate generatedAt = now();
  // Any key counts, an empty one too: the service then refuses it and says so.
  if (brave_.apiKey) {
    auto output = braveSearch(query, *brave_.apiKey, cancellation);
    if (output.isCancelled()) return LookupResult::cancelled();
    if (output.hasError()) return LookupResult::failure(output.error());
    return LookupResult::success(ConductorQueryResult{.output = std::move(output).value(),
                                                      .generatedAt = generatedAt,
                                                      .expiresAt = addingSeconds(generatedAt, generalWebLife)});
  }
  auto handoff = browserHandoff(KnowledgeSearchOutput::Kind::generalWeb, query, query,
                                "No API key is configured. Open the search only if you choose to.", generatedAt,
                                generalWebLife);
  return handoff ? LookupResult::success(std::move(*handoff)) : LookupResult::failure(WebSearchError::InvalidRequest{});
}

KnowledgeSearchService::Step<KnowledgeSearchOutput> KnowledgeSearchService::braveSearch(const std::string& query,
                                                                                      const std::string& apiKey,
                                                                                      const TaskHandle& cancellation) {
  using Result = Step<KnowledgeSearchOutput>;
  const std::vector<URLQueryItem> items = {
      {"q", query}, {"count", "5"}, {"safesearch", "moderate"}, {"text_decorations", "false"}};
  auto url = knowledgeQueryURL(configuration_.braveAPIHost, "/res/v1/web/search", items);
  auto legal = ConductorURL::parse("https://" + configuration_.braveWebHost + "/search/api/terms-of-use/");
  if (!url || !legal) return Result::failure(WebSearchError::InvalidRequest{});
  OnlineRequest request = braveWebSearchRequest();
  request.additionalHeaders.insert_or_assign("X-Subscription-Token", apiKey);
  auto reply = getJSON(request, *url, cancellation);
  if (reply.isCancelled()) return Result::cancelled();
  if (reply.hasError()) return Result::failure(reply.error());
  auto decoded = BraveResponse::decode(reply.value().body);
  if (!decoded) return Result::failure(WebSearchError::DecodingFailed{});

  std::vector<KnowledgeSearchItem> found;
  if (decoded->web) {
    const auto& results = decoded->web->results;
    for (std::size_t i = 0; i < std::min(results.size(), kResultsLookedAt); ++i) {
      const BraveResponse::Result& result = results[i];
      auto address = ConductorURL::parse(result.url);
      auto title = ConductorQueryInput::normalized(result.title, kLongestWebTitleScalars);
      if (!address || !address->hasHTTPSScheme() || !title) continue;
      std::optional<std::string> publisher = address->host();
      if (result.profile && result.profile->longName) publisher = result.profile->longName;
      std::string snippet = cleanSnippet(result.description).value_or(*title);
      found.push_back({.title = std::move(*title),
                       .snippet = std::move(snippet),
                       .url = std::move(*address),
                       .source = KnowledgeSearchItem::Source::brave,
                       .publisher = std::move(publisher),
                       .publishedAt = parsePageAge(result.pageAge)});
    }
  }
  if (found.empty()) return Result::failure(WebSearchError::ServiceUnavailable{});
  return Result::success(KnowledgeSearchOutput{.kind = KnowledgeSearchOutput::Kind::generalWeb,
                                               .query = query,
                                               .items = std::move(found),
                                               .browserHandoffURL = std::nullopt,
                                               .attribution = {.serviceName = "Brave Search API",
                                                               .legalURL = std::move(*legal),
                                                               .notice = std::nullopt,
                                                               .markURL = std::nullopt}});
}

}  // namespace kiv
