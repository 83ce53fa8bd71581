#include "KivVeskVoice/ConductorViews/ConductorQueryResultModel.h"

#include "KivVeskVoice/ConductorViews/ConductorKnowledgeItemPresentation.h"
#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

#include <charconv>

namespace kiv {
namespace {

// to_chars with a precision writes what printf writes in the C locale: the process locale,
// which Qt sets at start, never turns the point into a comma here.
std::string fixed(double value, int precision) {
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

ConductorWeatherDetails weatherDetails(const WeatherLookupOutput& o) {
  ConductorWeatherDetails details;
  if (o.apparentTemperatureCelsius)
    details.feelsLike = {VoiceL10n::lookup("Feels like"),
                         ConductorQueryResultModel::wholeDegrees(*o.apparentTemperatureCelsius)};
  if (o.precipitationNextHourMillimeters)
    details.precipitation = {VoiceL10n::lookup("Precipitation · next hour"),
                             ConductorQueryResultModel::millimetres(*o.precipitationNextHourMillimeters)};
  details.source = {VoiceL10n::format("Weather source: %@", o.attribution.serviceName),
                    o.attribution.legalURL.absoluteString()};
  if (o.attribution.notice && !o.attribution.notice->empty()) details.notice = *o.attribution.notice;
  return details;
}

ConductorSongDetails songDetails(const SongRecognitionOutput& o) {
  ConductorSongDetails details;
  if (o.albumTitle && !o.albumTitle->empty()) details.album = {VoiceL10n::lookup("Album"), *o.albumTitle};
  if (o.shazamURL) details.links.push_back({VoiceL10n::lookup("Open in Shazam"), o.shazamURL->absoluteString()});
  if (o.appleMusicURL)
    details.links.push_back({VoiceL10n::lookup("Open in Apple Music"), o.appleMusicURL->absoluteString()});
  details.microphoneNote = {
      VoiceL10n::lookup("The microphone was used only for this match. KivVoice kept no recording."),
      "waveform.badge.mic", VoiceColor::secondary};
  return details;
}

ConductorKnowledgeDetails knowledgeDetails(const KnowledgeSearchOutput& o, std::string_view localeIdentifier,
                                           std::string_view timeZoneIdentifier) {
  ConductorKnowledgeDetails details;
  // Every item given is shown: the coordinator's check already bounds how many arrive.
  for (const KnowledgeSearchItem& item : o.items) {
    details.entries.push_back({{item.title, item.url.absoluteString()},
                               item.snippet,
                               ConductorKnowledgeItemPresentation::metadata(
                                   item, o.kind, o.attribution.serviceName, localeIdentifier, timeZoneIdentifier)});
  }
  if (o.browserHandoffURL)
    details.browserHandoff = ConductorResultLink{VoiceL10n::lookup("Open full web search"),
                                                 o.browserHandoffURL->absoluteString()};
  details.source = {VoiceL10n::format("Source: %@", o.attribution.serviceName),
                    o.attribution.legalURL.absoluteString()};
  return details;
}

}  // namespace

std::string ConductorQueryResultModel::wholeDegrees(double celsius) { return fixed(celsius, 0) + "°C"; }

std::string ConductorQueryResultModel::millimetres(double millimetres) { return fixed(millimetres, 1) + " mm"; }

ConductorQueryResultModel ConductorQueryResultModel::make(const ConductorQueryResult& result,
                                                          std::string_view localeIdentifier,
                                                          std::string_view timeZoneIdentifier) {
  ConductorQueryResultModel model{result.output.resultTitle(), {}, result.localizedSummary(), {}};
  std::visit(Overloaded{
                 [&](const LocalFileSearchOutput&) {
                   model.systemImage = "doc.text.magnifyingglass";
                   model.details = ConductorFileSearchDetails{
                       {VoiceL10n::lookup(
                            "Finder owns the results. KivVoice did not read any matching path or file content."),
                        "lock.shield", VoiceColor::secondary}};
                 },
                 [&](const WeatherLookupOutput& o) {
                   model.systemImage = "cloud.sun.fill";
                   model.details = weatherDetails(o);
                 },
                 [&](const SongRecognitionOutput& o) {
                   model.systemImage = "waveform.badge.magnifyingglass";
                   model.details = songDetails(o);
                 },
                 [&](const KnowledgeSearchOutput& o) {
                   model.systemImage = "globe";
                   model.details = knowledgeDetails(o, localeIdentifier, timeZoneIdentifier);
                 },
             },
             result.output.value);
  return model;
}

}  // namespace kiv
