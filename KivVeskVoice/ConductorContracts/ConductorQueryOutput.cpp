#include "KivVeskVoice/ConductorContracts/ConductorQueryOutput.h"

#include "KivVeskVoice/ConductorContracts/ConductorTextEquivalence.h"
#include "conductorcore/ConductorCoding.h"

#include <algorithm>
#include <array>

namespace kiv {
namespace {

constexpr std::array<std::string_view, 2> providerRawValues = {"weatherKit", "metNorway"};
constexpr std::array<std::string_view, 4> sourceRawValues = {"wikidata", "wikipedia", "gdelt", "brave"};
constexpr std::array<std::string_view, 3> kindRawValues = {"fact", "latestNews", "generalWeb"};
constexpr std::array<std::string_view, 4> outputCaseNames = {"localFileSearch", "weather", "song", "knowledge"};

}  // namespace

std::string_view rawValue(WeatherLookupOutput::Provider provider) {
  return providerRawValues[static_cast<std::size_t>(provider)];
}
std::optional<WeatherLookupOutput::Provider> WeatherLookupOutput::providerFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<Provider>(providerRawValues, raw);
}

std::string_view rawValue(KnowledgeSearchItem::Source source) {
  return sourceRawValues[static_cast<std::size_t>(source)];
}
std::optional<KnowledgeSearchItem::Source> KnowledgeSearchItem::sourceFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<Source>(sourceRawValues, raw);
}

std::string_view rawValue(KnowledgeSearchOutput::Kind kind) { return kindRawValues[static_cast<std::size_t>(kind)]; }
std::optional<KnowledgeSearchOutput::Kind> KnowledgeSearchOutput::kindFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<Kind>(kindRawValues, raw);
}

std::string_view ConductorQueryOutput::caseName() const { return outputCaseNames[value.index()]; }

bool operator==(const QuerySourceAttribution& a, const QuerySourceAttribution& b) {
  return canonicallyEquivalent(a.serviceName, b.serviceName) && a.legalURL == b.legalURL &&
         canonicallyEquivalent(a.notice, b.notice) && a.markURL == b.markURL;
}

bool operator==(const LocalFileSearchOutput& a, const LocalFileSearchOutput& b) {
  return canonicallyEquivalent(a.query, b.query) && a.finderAcceptedQuery == b.finderAcceptedQuery;
}

bool operator==(const WeatherLookupOutput& a, const WeatherLookupOutput& b) {
  return canonicallyEquivalent(a.requestedPlace, b.requestedPlace) &&
         canonicallyEquivalent(a.resolvedPlace, b.resolvedPlace) && a.observedAt == b.observedAt &&
         a.temperatureCelsius == b.temperatureCelsius && a.apparentTemperatureCelsius == b.apparentTemperatureCelsius &&
         a.relativeHumidityPercent == b.relativeHumidityPercent &&
         a.windSpeedMetersPerSecond == b.windSpeedMetersPerSecond &&
         a.precipitationNextHourMillimeters == b.precipitationNextHourMillimeters &&
         canonicallyEquivalent(a.conditionCode, b.conditionCode) && a.provider == b.provider &&
         a.attribution == b.attribution;
}

bool operator==(const SongRecognitionOutput& a, const SongRecognitionOutput& b) {
  return canonicallyEquivalent(a.title, b.title) && canonicallyEquivalent(a.artist, b.artist) &&
         canonicallyEquivalent(a.albumTitle, b.albumTitle) && canonicallyEquivalent(a.genres, b.genres) &&
         a.shazamURL == b.shazamURL && a.appleMusicURL == b.appleMusicURL && a.artworkURL == b.artworkURL;
}

bool operator==(const KnowledgeSearchItem& a, const KnowledgeSearchItem& b) {
  return canonicallyEquivalent(a.title, b.title) && canonicallyEquivalent(a.snippet, b.snippet) && a.url == b.url &&
         a.source == b.source && canonicallyEquivalent(a.publisher, b.publisher) && a.publishedAt == b.publishedAt;
}

bool operator==(const KnowledgeSearchOutput& a, const KnowledgeSearchOutput& b) {
  return a.kind == b.kind && canonicallyEquivalent(a.query, b.query) && a.items == b.items &&
         a.browserHandoffURL == b.browserHandoffURL && a.attribution == b.attribution;
}

}  // namespace kiv
