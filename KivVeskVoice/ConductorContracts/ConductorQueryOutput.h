#pragma once
// What a read-only action found: a file search handed to the file manager, current weather, an
// identified song, or the items of a knowledge search. Plain values in memory only, filled
// member by member by their producer and never validated here: the coordinator's result check
// decides whether a result is shown.
//
// Equality is member-wise: texts by canonical equivalence, numbers numerically (a NaN field
// makes a value unequal even to its own copy), optionals equal when both are absent or both
// equal, lists element by element.
#include "KivVeskVoice/ConductorContracts/ConductorURL.h"
#include "conductorcore/ConductorDate.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

// The credit an online source requires beside its answer.
struct QuerySourceAttribution {
  std::string serviceName;  // as shown to the user
  ConductorURL legalURL;    // the source's legal, terms or licence page
  std::optional<std::string> notice;
  std::optional<ConductorURL> markURL;  // image of the source's logo mark

  friend bool operator==(const QuerySourceAttribution&, const QuerySourceAttribution&);
};

struct LocalFileSearchOutput {
  std::string query;  // the normalized text handed to the file manager
  bool finderAcceptedQuery = false;

  friend bool operator==(const LocalFileSearchOutput&, const LocalFileSearchOutput&);
};

struct WeatherLookupOutput {
  enum class Provider { weatherKit, metNorway };
  // An exact, case-sensitive match of the whole raw text.
  static std::optional<Provider> providerFromRaw(std::string_view raw);

  std::string requestedPlace;  // as asked for, after normalization
  std::string resolvedPlace;   // display name of the place looked up
  ConductorDate observedAt;
  double temperatureCelsius = 0;
  std::optional<double> apparentTemperatureCelsius;
  std::optional<double> relativeHumidityPercent;  // 0 to 100
  std::optional<double> windSpeedMetersPerSecond;
  std::optional<double> precipitationNextHourMillimeters;
  std::string conditionCode;  // the provider's condition identifier
  Provider provider = Provider::weatherKit;
  QuerySourceAttribution attribution;

  friend bool operator==(const WeatherLookupOutput&, const WeatherLookupOutput&);
};
std::string_view rawValue(WeatherLookupOutput::Provider provider);

struct SongRecognitionOutput {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> albumTitle;
  std::vector<std::string> genres;  // in the service's order; may be empty
  std::optional<ConductorURL> shazamURL;
  std::optional<ConductorURL> appleMusicURL;
  std::optional<ConductorURL> artworkURL;

  friend bool operator==(const SongRecognitionOutput&, const SongRecognitionOutput&);
};

struct KnowledgeSearchItem {
  enum class Source { wikidata, wikipedia, gdelt, brave };
  static std::optional<Source> sourceFromRaw(std::string_view raw);

  std::string title;
  std::string snippet;
  ConductorURL url;
  Source source = Source::wikidata;
  std::optional<std::string> publisher;
  std::optional<ConductorDate> publishedAt;

  friend bool operator==(const KnowledgeSearchItem&, const KnowledgeSearchItem&);
};
std::string_view rawValue(KnowledgeSearchItem::Source source);

struct KnowledgeSearchOutput {
  enum class Kind { fact, latestNews, generalWeb };
  static std::optional<Kind> kindFromRaw(std::string_view raw);

  Kind kind = Kind::fact;
  std::string query;                      // the normalized query, as asked for
  std::vector<KnowledgeSearchItem> items;  // best first; may be empty
  std::optional<ConductorURL> browserHandoffURL;  // a search page for the browser, never fetched
  QuerySourceAttribution attribution;

  friend bool operator==(const KnowledgeSearchOutput&, const KnowledgeSearchOutput&);
};
std::string_view rawValue(KnowledgeSearchOutput::Kind kind);

struct ConductorQueryOutput {
  using Value = std::variant<LocalFileSearchOutput, WeatherLookupOutput, SongRecognitionOutput, KnowledgeSearchOutput>;
  Value value;

  ConductorQueryOutput(LocalFileSearchOutput v) : value(std::move(v)) {}  // NOLINT
  ConductorQueryOutput(WeatherLookupOutput v) : value(std::move(v)) {}    // NOLINT
  ConductorQueryOutput(SongRecognitionOutput v) : value(std::move(v)) {}  // NOLINT
  ConductorQueryOutput(KnowledgeSearchOutput v) : value(std::move(v)) {}  // NOLINT

  // "localFileSearch", "weather", "song" or "knowledge".
  std::string_view caseName() const;
  // The heading of the result card, looked up in the "Localizable" table.
  std::string resultTitle() const;

  // Equal only when the cases match and the payloads are equal.
  friend bool operator==(const ConductorQueryOutput&, const ConductorQueryOutput&) = default;
};

}  // namespace kiv
