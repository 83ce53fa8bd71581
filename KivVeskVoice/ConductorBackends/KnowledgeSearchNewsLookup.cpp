// The news lookup of the knowledge search service, its headline filter and the browser hand-off
// that the news lookup and the general web search share.
#include "KivVeskVoice/ConductorBackends/FixedFormatDate.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeQueryFolding.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeQueryURL.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/RegexText.h"
#include "common/TextUnits.h"
#include "platform/URLComponents.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"
#include "textcore/TextFolding.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

namespace kiv {
namespace {

using NewsLookupError = ConductorOnlineQueryError;

constexpr std::size_t kMostHeadlines = 5;
constexpr int kMostPerHost = 2;
constexpr std::size_t kLongestHeadlineScalars = 400;
constexpr double kDuplicateOverlap = 0.86;
constexpr std::size_t kShortestContainedKey = 20;

constexpr std::array<std::string_view, 7> kTrackingItems = {"utm_source", "utm_medium", "utm_campaign", "utm_term",
                                                           "utm_content", "gclid", "fbclid"};

// ("artificial intelligence" OR "generative AI" OR 人工知能 OR 人工智能 OR 인공지능)
constexpr std::string_view kArtificialIntelligenceQuery =
    "(\"artificial intelligence\" OR \"generative AI\" OR 人工知能 OR 人工智能 OR 인공지능)";

std::string newsLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Percent-encoding undone, for comparing an item's name; a malformed escape stays as written.
std::string percentDecoded(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool isTrackingItem(std::string_view item) {
  const std::string name = newsLowerASCII(percentDecoded(item.substr(0, item.find('='))));
  return std::ranges::find(kTrackingItems, name) != kTrackingItems.end();
}

bool hasControlCharacter(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (safety_text::inCategories(decodeScalar(text, pos), U_GC_CC_MASK)) return true;
  return false;
}

bool isASCII(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Only Turkish and Azerbaijani lower-case an ASCII letter otherwise (I to a dotless i).
bool lowersASCIIAsUsual(const icu::Locale& locale) {
  const std::string_view language = locale.getLanguage();
  return language != "tr" && language != "az";
}

std::string headlineKey(std::string_view title, const icu::Locale& locale) {
  const std::string_view trimmed = safety_text::trimWhitespaceAndNewlines(title);
  if (isASCII(trimmed) && lowersASCIIAsUsual(locale)) {
    // The same key as below, without ICU: ASCII folds to lower case and has no accents.
    std::string key;
    for (char c : trimmed) {
      if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
  }
  icu::UnicodeString text = RegexText::utf16(trimmed);
  // The locale's own lower case first (a Turkish capital I is a dotless i), then the fixed
  // folding of case, accents and width.
  text.toLower(locale);
  const std::string folded = RegexText::utf8(foldForComparison(text));
  std::string key;
  for (std::size_t pos = 0; pos < folded.size();) {
    const char32_t scalar = decodeScalar(folded, pos);
    if (safety_text::isLetterMarkOrNumber(scalar)) appendScalar(key, scalar);
  }
  return key;
}

// Characters (grapheme clusters) as numbers, so keys compare without copying text: a
// one-scalar character is its scalar, any other gets a number of its own for the filter's run.
class CharacterCodes {
 public:
  std::vector<std::uint64_t> of(const std::string& key) {
    std::vector<std::uint64_t> codes;
    if (isASCII(key)) {
      for (char c : key) codes.push_back(static_cast<unsigned char>(c));
      return codes;
    }
    const auto boundaries = segmenter_.boundaries(std::string_view(key));
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
      const std::string_view character = std::string_view(key).substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]);
      std::size_t pos = 0;
      const char32_t first = decodeScalar(character, pos);
      if (pos == character.size()) {
        codes.push_back(first);
      } else {
        auto [entry, added] = clusters_.try_emplace(std::string(character), kClusterBase + clusters_.size());
        codes.push_back(entry->second);
      }
    }
    return codes;
  }

 private:
  static constexpr std::uint64_t kClusterBase = 0x110000;  // above every scalar
  GraphemeSegmenter segmenter_;
  std::unordered_map<std::string, std::uint64_t> clusters_;
};

// A headline key as characters, for the containment and overlap tests.
struct HeadlineKey {
  std::string text;
  std::vector<std::uint64_t> characters;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bigrams;  // sorted, distinct

  HeadlineKey(std::string key, CharacterCodes& codes) : text(std::move(key)), characters(codes.of(text)) {
    for (std::size_t i = 1; i < characters.size(); ++i) bigrams.emplace_back(characters[i - 1], characters[i]);
    std::ranges::sort(bigrams);
    bigrams.erase(std::unique(bigrams.begin(), bigrams.end()), bigrams.end());
  }

  bool contains(const HeadlineKey& shorter) const {
    return std::search(characters.begin(), characters.end(), shorter.characters.begin(), shorter.characters.end()) !=
           characters.end();
  }
};

double bigramOverlap(const HeadlineKey& a, const HeadlineKey& b) {
  std::size_t shared = 0;
  for (auto i = a.bigrams.begin(), j = b.bigrams.begin(); i != a.bigrams.end() && j != b.bigrams.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared, ++i, ++j;
    }
  }
  const std::size_t all = a.bigrams.size() + b.bigrams.size() - shared;
  return all == 0 ? 0 : static_cast<double>(shared) / static_cast<double>(all);
}

bool isNearDuplicate(const HeadlineKey& candidate, const HeadlineKey& accepted) {
  if (candidate.text == accepted.text) return true;
  // The shorter key, or the new one when both are as long, must be long enough to count as
  // contained.
  const bool candidateShorter = candidate.characters.size() <= accepted.characters.size();
  const HeadlineKey& shorter = candidateShorter ? candidate : accepted;
  const HeadlineKey& longer = candidateShorter ? accepted : candidate;
  if (shorter.characters.size() >= kShortestContainedKey && longer.contains(shorter)) return true;
  return candidate.characters.size() >= 2 && accepted.characters.size() >= 2 &&
         bigramOverlap(candidate, accepted) >= kDuplicateOverlap;
}

}  // namespace

std::string KnowledgeSearchService::gdeltQuery(std::string_view normalizedQuery) {
  std::string folded;
  caseAndWidthFolded(normalizedQuery).toUTF8String(folded);
  const bool aboutAI = folded == "ai" || folded.find("人工知能") != std::string::npos ||
                       folded.find("人工智能") != std::string::npos || folded.find("인공지능") != std::string::npos ||
                       folded.find("artificial intelligence") != std::string::npos;
  return std::string(aboutAI ? kArtificialIntelligenceQuery : normalizedQuery);
}

std::string KnowledgeSearchService::normalizedHeadline(std::string_view title, std::string_view localeIdentifier) {
  return headlineKey(title, icu::Locale(std::string(localeIdentifier).c_str()));
}

std::optional<ConductorURL> KnowledgeSearchService::canonicalNewsURL(std::string_view address) {
  auto parts = URLComponents::parse(address);
  if (!parts || !parts->scheme || newsLowerASCII(*parts->scheme) != "https" || !parts->host || parts->host->empty())
    return std::nullopt;
  // The parts are as written, so the address is cut from the text itself: up to the query,
  // then the kept query items in their order, never the fragment.
  const std::size_t fragment = address.find('#');
  const std::string_view withoutFragment = address.substr(0, fragment);
  const std::size_t mark = withoutFragment.find('?');
  std::string canonical(withoutFragment.substr(0, mark));
  if (mark != std::string_view::npos) {
    std::string_view query = withoutFragment.substr(mark + 1);
    std::string kept;
    bool any = false;
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      const std::string_view item = query.substr(0, amp);
      if (!isTrackingItem(item)) {
        if (any) kept += '&';
        kept += item;
        any = true;
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    if (any) canonical += "?" + kept;
  }
  return ConductorURL::parse(canonical);
}

std::optional<ConductorDate> KnowledgeSearchService::parseGDELTDate(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  if (auto date = readFixedFormatDate(*text, "yyyyMMdd'T'HHmmss'Z'")) return date;
  return readFixedFormatDate(*text, "yyyyMMddHHmmss");
}

std::vector<KnowledgeSearchItem> KnowledgeSearchService::filteredNewsItems(const std::vector<GDELTArticle>& articles,
                                                                           std::string_view localeIdentifier) {
  std::vector<KnowledgeSearchItem> items;
  std::set<std::string> acceptedAddresses;
  std::vector<HeadlineKey> acceptedKeys;
  std::map<std::string, int> perHost;
  const icu::Locale locale(std::string(localeIdentifier).c_str());
  CharacterCodes codes;
  for (const GDELTArticle& article : articles) {
    if (items.size() >= kMostHeadlines) break;
    // Every test only skips the article, so the cheap ones on the title run before the address
    // is parsed: a long reply of repeated headlines costs little.
    const std::string_view title = safety_text::trimWhitespaceAndNewlines(article.title);
    if (title.empty() || !isValidUtf8(title) ||
        safety_text::scalarCountUpTo(title, kLongestHeadlineScalars) > kLongestHeadlineScalars ||
        hasControlCharacter(title))
      continue;
    HeadlineKey key(headlineKey(title, locale), codes);
    if (key.text.empty()) continue;
    if (std::ranges::any_of(acceptedKeys, [&](const HeadlineKey& accepted) { return isNearDuplicate(key, accepted); }))
      continue;
    auto address = canonicalNewsURL(article.url);
    if (!address || !address->host()) continue;
    const std::string host = newsLowerASCII(*address->host());
    if (perHost[host] >= kMostPerHost || acceptedAddresses.contains(address->absoluteString())) continue;

    std::string publisher = article.domain.value_or(host);
    acceptedAddresses.insert(address->absoluteString());
    acceptedKeys.push_back(std::move(key));
    ++perHost[host];
    items.push_back({.title = std::string(title),
                     .snippet = publisher,
                     .url = std::move(*address),
                     .source = KnowledgeSearchItem::Source::gdelt,
                     .publisher = std::move(publisher),
                     .publishedAt = parseGDELTDate(article.seenDate)});
  }
  return items;
}

std::optional<ConductorQueryResult> KnowledgeSearchService::browserHandoff(KnowledgeSearchOutput::Kind kind,
                                                                          const std::string& query,
                                                                          const std::string& searchText,
                                                                          std::optional<std::string> notice,
                                                                          ConductorDate generatedAt, double life) const {
  const std::array<URLQueryItem, 1> items = {URLQueryItem{"q", searchText}};
  auto address = knowledgeQueryURL(configuration_.braveSearchPageHost, "/search", items);
  auto url = address ? ConductorURL::parse(*address) : std::nullopt;
  auto legal = ConductorURL::parse("https://" + configuration_.braveSearchPageHost + "/help/terms-of-use");
  if (!url || !legal) return std::nullopt;
  KnowledgeSearchOutput output{.kind = kind,
                               .query = query,
                               .items = {},
                               .browserHandoffURL = std::move(url),
                               .attribution = {.serviceName = "Brave Search",
                                               .legalURL = std::move(*legal),
                                               .notice = std::move(notice),
                                               .markURL = std::nullopt}};
  return ConductorQueryResult{
      .output = std::move(output), .generatedAt = generatedAt, .expiresAt = addingSeconds(generatedAt, life)};
}

ConductorCancellationHandle KnowledgeSearchService::latestNews(std::string_view query, Completion completion) {
  return lookup(
      CacheKey::Mode::news, std::string(query),
      [this](const std::string& normalized, const TaskHandle& cancellation) { return newsAnswer(normalized, cancellation); },
      std::move(completion));
}

KnowledgeSearchService::LookupResult KnowledgeSearchService::newsAnswer(const std::string& query,
                                                                        const TaskHandle& cancellation) {
  // What the user can still do when the service cannot answer: open a results page.
  const auto handoff = [&] {
    auto result = browserHandoff(KnowledgeSearchOutput::Kind::latestNews, query, query + " 最新ニュース", std::nullopt,
                                 now(), newsHandoffLife);
    return result ? LookupResult::success(std::move(*result)) : LookupResult::failure(NewsLookupError::InvalidRequest{});
  };

  const std::vector<URLQueryItem> items = {
      {"query", gdeltQuery(query)}, {"mode", "ArtList"}, {"maxrecords", "30"},
      {"format", "json"},           {"sort", "DateDesc"}, {"timespan", "24h"},
  };
  auto url = knowledgeQueryURL(configuration_.gdeltAPIHost, "/api/v2/doc/doc", items);
  if (!url) return LookupResult::failure(NewsLookupError::InvalidRequest{});
  auto reply = getJSON(gdeltArticleListRequest(), *url, cancellation);
  if (reply.isCancelled()) return LookupResult::cancelled();
  if (reply.hasError()) {
    // Busy, slow or broken: the hand-off. A refusal (status, host, size, type) is the caller's.
    const NewsLookupError& error = reply.error();
    const auto* status = std::get_if<NewsLookupError::HttpStatus>(&error.value);
    const bool handsOff = (status && (status->statusCode == 429 || (status->statusCode >= 500 && status->statusCode <= 599))) ||
                          std::holds_alternative<NewsLookupError::TimedOut>(error.value) ||
                          std::holds_alternative<NewsLookupError::InvalidResponse>(error.value) ||
                          std::holds_alternative<NewsLookupError::DecodingFailed>(error.value) ||
                          std::holds_alternative<NewsLookupError::ServiceUnavailable>(error.value) ||
                          std::holds_alternative<NewsLookupError::Unreachable>(error.value);
    return handsOff ? handoff() : LookupResult::failure(error);
  }
  auto decoded = GDELTResponse::decode(reply.value().body);
  if (!decoded) return handoff();
  auto headlines = filteredNewsItems(decoded->articles, locale_.currentIdentifier());
  if (headlines.empty()) return handoff();

  auto legal = ConductorURL::parse("https://" + configuration_.gdeltSiteHost + "/");
  if (!legal) return LookupResult::failure(NewsLookupError::InvalidRequest{});
  const ConductorDate generatedAt = now();
  KnowledgeSearchOutput output{.kind = KnowledgeSearchOutput::Kind::latestNews,
                               .query = query,
                               .items = std::move(headlines),
                               .browserHandoffURL = std::nullopt,
                               .attribution = {.serviceName = "GDELT Project",
                                               .legalURL = std::move(*legal),
                                               .notice = "Headlines link to their original publishers.",
                                               .markURL = std::nullopt}};
  return LookupResult::success(ConductorQueryResult{.output = std::move(output),
                                                    .generatedAt = generatedAt,
                                                    .expiresAt = addingSeconds(generatedAt, newsHeadlinesLife)});
}

}  // namespace kiv
