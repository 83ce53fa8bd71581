#pragma once
// Small results of each kind for the tests; each test changes only the field it is about.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"

#include <gtest/gtest.h>

namespace kiv::testing_support {

inline ConductorURL url(std::string_view text) {
  auto parsed = ConductorURL::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : *ConductorURL::parse("https://fallback.example");
}

inline QuerySourceAttribution attribution() {
  return {.serviceName = "Weather",
          .legalURL = url("https://weather.example.com/legal"),
          .notice = std::nullopt,
          .markURL = url("https://weather.example.com/mark.png")};
}

inline WeatherLookupOutput weather(double temperature = 21.0, std::string conditionCode = "Clear") {
  return {.requestedPlace = "Tokyo",
          .resolvedPlace = "Tokyo",
          .observedAt = conductorDate(1700000000000.0),
          .temperatureCelsius = temperature,
          .apparentTemperatureCelsius = 20.5,
          .relativeHumidityPercent = 40,
          .windSpeedMetersPerSecond = 3.2,
          .precipitationNextHourMillimeters = std::nullopt,
          .conditionCode = std::move(conditionCode),
          .provider = WeatherLookupOutput::Provider::weatherKit,
          .attribution = attribution()};
}

inline SongRecognitionOutput song(std::optional<std::string> artist = "Artist") {
  return {.title = "Title",
          .artist = std::move(artist),
          .albumTitle = "Album",
          .genres = {"Pop"},
          .shazamURL = url("https://songs.example.com/track/1"),
          .appleMusicURL = std::nullopt,
          .artworkURL = std::nullopt};
}

inline KnowledgeSearchItem item(std::string title, std::string snippet) {
  return {.title = std::move(title),
          .snippet = std::move(snippet),
          .url = url("https://en.wikipedia.org/wiki/Tokyo"),
          .source = KnowledgeSearchItem::Source::wikipedia,
          .publisher = std::nullopt,
          .publishedAt = std::nullopt};
}

inline KnowledgeSearchOutput knowledge(KnowledgeSearchOutput::Kind kind, std::vector<KnowledgeSearchItem> items,
                                       std::optional<ConductorURL> handoff = std::nullopt) {
  return {.kind = kind,
          .query = "capital of japan",
          .items = std::move(items),
          .browserHandoffURL = std::move(handoff),
          .attribution = attribution()};
}

inline ConductorQueryResult result(ConductorQueryOutput output) {
  return {.output = std::move(output),
          .generatedAt = conductorDate(1700000000000.0),
          .expiresAt = conductorDate(1700000600000.0),
          .retention = ConductorQueryResult::Retention::ephemeral};
}

}  // namespace kiv::testing_support
