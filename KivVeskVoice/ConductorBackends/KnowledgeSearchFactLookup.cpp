// The fact lookup of the knowledge search service and the helpers that shape its answer.
#include "KivVeskVoice/ConductorBackends/KnowledgeQueryFolding.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeQueryURL.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/RegexText.h"
#include "KivVeskVoice/ConductorBackends/WikidataFactIntent.h"
#include "KivVeskVoice/ConductorBackends/WikidataStructuredFactParser.h"
#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <charconv>

namespace kiv {
namespace {

using FactLookupError = ConductorOnlineQueryError;

constexpr std::string_view kWikidataPublisher = "Wikidata";
constexpr std::string_view kWikipediaPublisher = "Wikipedia";

using RegexText::utf8;

std::string factLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool anyScalarIn(std::string_view text, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    for (auto [low, high] : ranges)
      if (c >= low && c <= high) return true;
  }
  return false;
}

// Every match of a pattern in the text, in order; none when the pattern does not compile.
std::vector<std::string> matches(std::string_view expression, const icu::UnicodeString& text) {
  std::vector<std::string> found;
  auto pattern = RegexText::compile(expression, 0);
  if (!pattern) return found;
  for (const auto& match : RegexText::allMatches(*pattern, text))
    if (auto whole = match.group(0)) found.push_back(utf8(text, *whole));
  return found;
}

bool contains(std::string_view expression, const icu::UnicodeString& text) { return !matches(expression, text).empty(); }

// German question words. "was" is an everyday English word as well: when it is the only one
// found, it counts only in a text without an English question word, so "Who was …?" stays
// English.
bool hasGermanQuestionWord(const icu::UnicodeString& folded) {
  const auto words = matches(R"(\b(?:was|wer|wo|wann|warum|wie|welche|wieviel|höhe|hoch)\b)", folded);
  if (words.empty()) return false;
  if (std::ranges::any_of(words, [](const std::string& word) { return word != "was"; })) return true;
  return !contains(R"(\b(?:who|what|when|where|which|why|how)\b)", folded);
}

std::string plainDecimal(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";  // 3776 reads as 3776.0
  return text;
}

std::string numberLocale(std::string_view language) {
  if (language == "ja") return "ja_JP";
  if (language == "zh") return "zh_CN";
  if (language == "ko") return "ko_KR";
  if (language == "de") return "de_DE";
  if (language == "fr") return "fr_FR";
  if (language == "es") return "es_ES";
  return "en_US";
}

// "Q" and a number without leading zeros.
bool isEntityID(std::string_view id) {
  if (id.size() < 2 || id[0] != 'Q' || id[1] < '1' || id[1] > '9') return false;
  return std::ranges::all_of(id.substr(2), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string KnowledgeSearchService::preferredWikiLanguage(std::string_view query, const SystemLocale& locale) {
  const std::string text = sanitizeUtf8(query);
  if (anyScalarIn(text, {{0x3040, 0x30FF}, {0x31F0, 0x31FF}})) return "ja";
  if (anyScalarIn(text, {{0x3130, 0x318F}, {0xAC00, 0xD7AF}, {0x1100, 0x11FF}})) return "ko";

  const icu::UnicodeString folded = caseAndWidthFolded(text);

  if (hasGermanQuestionWord(folded) || text.find("ß") != std::string::npos) return "de";
  if (contains(R"(\b(?:qui|quoi|où|quand|pourquoi|comment|quel|quelle|hauteur)\b)", folded)) return "fr";
  if (contains(R"(\b(?:qué|quién|dónde|cuándo|por qué|cómo|cuál|cuánto|mide)\b)", folded) ||
      text.find("¿") != std::string::npos || text.find("¡") != std::string::npos)
    return "es";
  if (anyScalarIn(text, {{0x4E00, 0x9FFF}})) {
    const auto preferred = locale.preferredLanguages();
    if (preferred.empty()) return "zh";
    const std::string& first = preferred.front();
    const std::size_t start = first.find_first_not_of('-');
    if (start == std::string::npos) return "zh";
    const std::size_t end = first.find('-', start);
    return first.substr(start, end == std::string::npos ? std::string::npos : end - start) == "ja" ? "ja" : "zh";
  }
  return "en";
}

std::optional<std::string> KnowledgeSearchService::cleanSnippet(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string valid = sanitizeUtf8(*text);
  std::string joined;
  std::size_t pieceStart = 0;
  const auto endPiece = [&](std::size_t end) {
    if (end > pieceStart) {
      if (!joined.empty()) joined += ' ';
      joined.append(valid, pieceStart, end - pieceStart);
    }
  };
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t start = pos;
    if (safety_text::hasWhiteSpaceProperty(decodeScalar(valid, pos))) {
      endPiece(start);
      pieceStart = pos;
    }
  }
  endPiece(valid.size());
  if (joined.empty()) return std::nullopt;

  // Cut to whole characters, then drop whole characters until the scalar bound holds too: a
  // character may carry several combining marks.
  const std::string_view cut = prefixGraphemes(joined, maximumSnippetCharacters);
  if (scalarCount(cut) <= maximumSnippetCharacters) return std::string(cut);
  const std::vector<std::size_t> boundaries = graphemeBoundaries(cut);
  std::size_t kept = 0;
  std::size_t scalars = 0;
  for (std::size_t i = 1; i < boundaries.size(); ++i) {
    scalars += scalarCount(cut.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
    if (scalars > maximumSnippetCharacters) break;
    kept = boundaries[i];
  }
  return std::string(cut.substr(0, kept));
}

std::string KnowledgeSearchService::localizedNumber(double value, std::string_view language) {
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(numberLocale(language).c_str()))
                             .precision(icu::number::Precision::minMaxFraction(0, 2))
                             .roundingMode(UNUM_ROUND_HALFEVEN)
                             .formatDouble(value, status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status) || text.isEmpty()) return plainDecimal(value);
  return utf8(text);
}

std::string KnowledgeSearchService::elevationLabel(std::string_view language) {
  if (language == "ja") return "標高";
  if (language == "zh") return "海拔";
  if (language == "ko") return "해발";
  if (language == "de") return "Höhe";
  if (language == "fr") return "Altitude";
  if (language == "es") return "Altitud";
  return "Elevation";
}

std::optional<ConductorURL> KnowledgeSearchService::wikidataPageURL(std::string_view entityID) const {
  return ConductorURL::parse("https://" + configuration_.wikidataHost + "/wiki/" + std::string(entityID));
}

QuerySourceAttribution KnowledgeSearchService::factAttribution() const {
  // The host is a plain configured name, so the address always reads.
  return {.serviceName = "Wikidata",
          .legalURL = *ConductorURL::parse("https://" + configuration_.wikidataHost + "/wiki/Wikidata:Copyright"),
          .notice = "Wikidata structured data is available under CC0; Wikipedia text retains its page license.",
          .markURL = std::nullopt};
}

ConductorCancellationHandle KnowledgeSearchService::lookupFact(std::string_view query, Completion completion) {
  return lookup(
      CacheKey::Mode::fact, std::string(query),
      [this](const std::string& question, const TaskHandle& cancellation) { return factAnswer(question, cancellation); },
      std::move(completion));
}

KnowledgeSearchService::LookupResult KnowledgeSearchService::factAnswer(const std::string& question,
                                                                        const TaskHandle& cancellation) {
  const std::string language = preferredWikiLanguage(question, locale_);
  const WikidataFactIntent intent = WikidataFactIntent::parse(question);

  auto hits = wikidataSearch(intent.subject, language, cancellation);
  if (hits.isCancelled()) return LookupResult::cancelled();
  if (hits.hasError()) return LookupResult::failure(hits.error());
  if (hits.value().empty()) return LookupResult::failure(FactLookupError::ServiceUnavailable{});
  const WikidataSearchEntity& first = hits.value().front();

  // Only a cancellation of the entity data or of the introduction ends the lookup; any other
  // failure leaves out the items that needed it.
  std::optional<std::string> entityData;
  auto data = wikidataEntityData(first.id, cancellation);
  if (data.isCancelled()) return LookupResult::cancelled();
  if (data.hasValue()) entityData = std::move(data).value();

  std::vector<KnowledgeSearchItem> items;
  if (entityData) {
    if (auto title = WikidataStructuredFactParser::wikipediaSitelinkTitle(*entityData, first.id, language)) {
      auto introduction = wikipediaIntroduction(*title, first.id, language, cancellation);
      if (introduction.isCancelled()) return LookupResult::cancelled();
      if (introduction.hasValue() && introduction.value()) items.push_back(*introduction.value());
    }
  }

  if (intent.property == WikidataFactIntent::Property::elevation && entityData) {
    auto meters = WikidataStructuredFactParser::elevationMeters(*entityData, first.id);
    auto page = wikidataPageURL(first.id);
    if (meters && page) {
      const std::string label = elevationLabel(language);
      items.push_back({.title = first.label + " — " + label,
                       .snippet = label + " " + localizedNumber(*meters, language) + " m",
                       .url = std::move(*page),
                       .source = KnowledgeSearchItem::Source::wikidata,
                       .publisher = std::string(kWikidataPublisher),
                       .publishedAt = std::nullopt});
    }
  }

  const std::size_t listed = std::min<std::size_t>(hits.value().size(), 2);
  for (std::size_t i = 0; i < listed; ++i) {
    const WikidataSearchEntity& hit = hits.value()[i];
    auto page = wikidataPageURL(hit.id);
    if (!page) continue;
    items.push_back({.title = hit.label,
                     .snippet = hit.description.value_or(hit.label),
                     .url = std::move(*page),
                     .source = KnowledgeSearchItem::Source::wikidata,
                     .publisher = std::string(kWikidataPublisher),
                     .publishedAt = std::nullopt});
  }
  if (items.empty()) return LookupResult::failure(FactLookupError::ServiceUnavailable{});

  const ConductorDate generatedAt = now();
  KnowledgeSearchOutput output{.kind = KnowledgeSearchOutput::Kind::fact,
                               .query = question,
                               .items = std::move(items),
                               .browserHandoffURL = std::nullopt,
                               .attribution = factAttribution()};
  return LookupResult::success(ConductorQueryResult{.output = std::move(output),
                                                    .generatedAt = generatedAt,
                                                    .expiresAt = addingSeconds(generatedAt, factAnswerLife)});
}

KnowledgeSearchService::Step<std::vector<WikidataSearchEntity>> KnowledgeSearchService::wikidataSearch(
    std::string_view subject, std::string_view language, const TaskHandle& cancellation) {
  using Result = Step<std::vector<WikidataSearchEntity>>;
  const std::vector<URLQueryItem> query = {
      {"action", "wbsearchentities"}, {"search", std::string(subject)}, {"language", std::string(language)},
      {"uselang", std::string(language)}, {"type", "item"}, {"limit", "3"}, {"format", "json"}, {"origin", "*"},
  };
  auto url = knowledgeQueryURL(configuration_.wikidataHost, "/w/api.php", query);
  if (!url) return Result::failure(FactLookupError::InvalidRequest{});
  auto reply = getJSON(wikidataEntitySearchRequest(), *url, cancellation);
  if (reply.isCancelled()) return Result::cancelled();
  if (reply.hasError()) return Result::failure(reply.error());
  auto decoded = WikidataSearchResponse::decode(reply.value().body);
  if (!decoded) return Result::failure(FactLookupError::DecodingFailed{});
  return Result::success(std::move(decoded->search));
}

KnowledgeSearchService::Step<std::string> KnowledgeSearchService::wikidataEntityData(std::string_view entityID,
                                                                                   const TaskHandle& cancellation) {
  using Result = Step<std::string>;
  // The identifier comes from the search reply and becomes part of the path.
  if (!isEntityID(entityID)) return Result::failure(FactLookupError::InvalidRequest{});
  const std::string url =
      "https://" + configuration_.wikidataHost + "/wiki/Special:EntityData/" + std::string(entityID) + ".json";
  if (!ConductorURL::parse(url)) return Result::failure(FactLookupError::InvalidRequest{});
  auto reply = getJSON(wikidataEntityDataRequest(), url, cancellation);
  if (reply.isCancelled()) return Result::cancelled();
  if (reply.hasError()) return Result::failure(reply.error());
  return Result::success(std::move(reply).value().body);
}

KnowledgeSearchService::Step<std::optional<KnowledgeSearchItem>> KnowledgeSearchService::wikipediaIntroduction(
    std::string_view title, std::string_view expectedEntityID, std::string_view language,
    const TaskHandle& cancellation) {
  using Result = Step<std::optional<KnowledgeSearchItem>>;
  const OnlineRequest request = wikipediaPageQueryRequest(language);
  const std::vector<URLQueryItem> query = {
      {"action", "query"},       {"prop", "extracts|info|pageprops"}, {"inprop", "url"},
      {"ppprop", "wikibase_item"}, {"exintro", "1"},                   {"explaintext", "1"},
      {"titles", std::string(title)}, {"format", "json"},             {"formatversion", "2"},
      {"origin", "*"},
  };
  auto url = knowledgeQueryURL(request.allowedHost, "/w/api.php", query);
  if (!url) return Result::failure(FactLookupError::InvalidRequest{});
  auto reply = getJSON(request, *url, cancellation);
  if (reply.isCancelled()) return Result::cancelled();
  if (reply.hasError()) return Result::failure(reply.error());
  auto decoded = WikipediaResponse::decode(reply.value().body);
  if (!decoded) return Result::failure(FactLookupError::DecodingFailed{});

  if (decoded->query.pages.empty()) return Result::success(std::nullopt);
  const WikipediaPage& page = decoded->query.pages.front();
  if (page.missing || !page.pageprops || !page.pageprops->wikibaseItem ||
      *page.pageprops->wikibaseItem != expectedEntityID)
    return Result::success(std::nullopt);
  auto snippet = cleanSnippet(page.extract);
  if (!snippet || !page.fullurl) return Result::success(std::nullopt);
  const ConductorURL& address = *page.fullurl;
  if (!address.hasHTTPSScheme() || !address.host() || factLowerASCII(*address.host()) != request.allowedHost)
    return Result::success(std::nullopt);
  return Result::success(KnowledgeSearchItem{.title = page.title,
                                             .snippet = std::move(*snippet),
                                             .url = address,
                                             .source = KnowledgeSearchItem::Source::wikipedia,
                                             .publisher = std::string(kWikipediaPublisher),
                                             .publishedAt = std::nullopt});
}

}  // namespace kiv
