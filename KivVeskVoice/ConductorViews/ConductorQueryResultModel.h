#pragma once
// What the query result card inside a receipt shows for one read-only query's result: its
// title and symbol, the one-line summary and the detail block of its kind, with the links a
// user may open and the privacy notes. Texts are localized here; values from the result are
// shown as they are. The widget draws the model and opens a link only when it is pressed.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

// A link's text and the address it opens (the URL exactly as the result carries it).
struct ConductorResultLink {
  std::string text;
  std::string url;
  friend bool operator==(const ConductorResultLink&, const ConductorResultLink&) = default;
};

// A label and its value on one line.
struct ConductorLabeledValue {
  std::string label;
  std::string value;
  friend bool operator==(const ConductorLabeledValue&, const ConductorLabeledValue&) = default;
};

struct ConductorFileSearchDetails {
  VoiceLabelModel note;  // Finder owns the results; nothing was read
  friend bool operator==(const ConductorFileSearchDetails&, const ConductorFileSearchDetails&) = default;
};

struct ConductorWeatherDetails {
  std::optional<ConductorLabeledValue> feelsLike;      // only with an apparent temperature
  std::optional<ConductorLabeledValue> precipitation;  // only with a next-hour amount
  ConductorResultLink source;                          // "Weather source: <service>" to its legal page
  std::optional<std::string> notice;                   // only when present and not empty
  friend bool operator==(const ConductorWeatherDetails&, const ConductorWeatherDetails&) = default;
};

struct ConductorSongDetails {
  std::optional<ConductorLabeledValue> album;  // only with an album title that is not empty
  std::vector<ConductorResultLink> links;      // Shazam, then Apple Music, each when present
  VoiceLabelModel microphoneNote;
  friend bool operator==(const ConductorSongDetails&, const ConductorSongDetails&) = default;
};

struct ConductorKnowledgeEntry {
  ConductorResultLink title;  // the item's title to its page
  std::string snippet;        // at most four lines, selectable
  std::optional<std::string> metadata;  // ConductorKnowledgeItemPresentation::metadata
  friend bool operator==(const ConductorKnowledgeEntry&, const ConductorKnowledgeEntry&) = default;
};

struct ConductorKnowledgeDetails {
  std::vector<ConductorKnowledgeEntry> entries;  // every item, in the result's order
  std::optional<ConductorResultLink> browserHandoff;  // "Open full web search"
  ConductorResultLink source;  // "Source: <service>" to its legal page
  friend bool operator==(const ConductorKnowledgeDetails&, const ConductorKnowledgeDetails&) = default;
};

using ConductorQueryDetails =
    std::variant<ConductorFileSearchDetails, ConductorWeatherDetails, ConductorSongDetails, ConductorKnowledgeDetails>;

struct ConductorQueryResultModel {
  std::string title;        // the output's result title
  std::string systemImage;  // by the output's case
  std::string summary;      // the result's one-line summary, selectable
  ConductorQueryDetails details;

  // `localeIdentifier` and `timeZoneIdentifier` write the news items' publication dates.
  static ConductorQueryResultModel make(const ConductorQueryResult& result, std::string_view localeIdentifier,
                                        std::string_view timeZoneIdentifier);

  // printf's "%.0f°C" and "%.1f mm" (its rounding, "-0" for -0.4 included) with a full stop
  // whatever the process locale is.
  static std::string wholeDegrees(double celsius);
  static std::string millimetres(double millimetres);

  friend bool operator==(const ConductorQueryResultModel&, const ConductorQueryResultModel&) = default;
};

}  // namespace kiv
