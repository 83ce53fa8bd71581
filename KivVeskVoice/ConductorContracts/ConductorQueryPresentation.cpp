// The texts a query result shows: its one-line summary and its card's heading. Fixed texts are
// English keys of the "Localizable" table; values from the result are shown as they are.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <cmath>

namespace kiv {
namespace {

// The condition word of a provider's condition identifier: the first row with a fragment
// inside the lower-cased identifier. Thunder wins over everything, snow over rain.
std::string weatherCondition(std::string_view conditionCode) {
  struct Row {
    std::array<std::string_view, 2> fragments;
    std::string_view word;
  };
  static constexpr std::array<Row, 6> rows = {{
      {{"thunder", {}}, "Thunderstorms"},
      {{"snow", {}}, "Snow"},
      {{"rain", "sleet"}, "Rain"},
      {{"fog", {}}, "Fog"},
      {{"cloud", "overcast"}, "Cloudy"},
      // Not "Clear", the key of the transcript's Clear button, which other languages word apart.
      {{"clear", "fair"}, "Clear sky"},
  }};
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(conditionCode.data(), static_cast<int32_t>(conditionCode.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  for (const Row& row : rows)
    for (std::string_view fragment : row.fragments)
      if (!fragment.empty() && lowered.find(fragment) != std::string::npos) return VoiceL10n::lookup(row.word);
  return VoiceL10n::lookup("Current conditions");
}

// The number's plain decimal text, for the unlikely case that the locale's formatter fails.
std::string plainDescription(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Decimal text in the user's locale: at most `fractionDigits` fraction digits, trailing zeros
// dropped, halves rounded to even, the locale's separator and minus sign.
std::string number(double value, int fractionDigits) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string locale = VoiceL10n::localeIdentifier();
  const icu::number::FormattedNumber formatted = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                                                     .precision(icu::number::Precision::maxFraction(fractionDigits))
                                                     .roundingMode(UNUM_ROUND_HALFEVEN)
                                                     .formatDouble(value, status);
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status) || text.isEmpty()) return plainDescription(value);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string knowledgeSummary(const KnowledgeSearchOutput& output) {
  using Kind = KnowledgeSearchOutput::Kind;
  if (!output.items.empty()) {
    const KnowledgeSearchItem& first = output.items.front();
    if (output.kind == Kind::latestNews) return VoiceL10n::lookup("Latest news") + ": " + first.title;
    return first.snippet;
  }
  // Only a general web search is ever opened in the browser; a news hand-off is merely offered.
  if (output.kind == Kind::generalWeb && output.browserHandoffURL)
    return VoiceL10n::lookup("The web search was opened in your browser.");
  return VoiceL10n::lookup("No verified result was found.");
}

}  // namespace

std::string ConductorQueryResult::localizedSummary() const {
  return std::visit(
      Overloaded{
          [](const LocalFileSearchOutput& o) { return VoiceL10n::format("Searching Finder for “%@”.", o.query); },
          [](const WeatherLookupOutput& o) {
            return VoiceL10n::format("%@: %@, %@°C", o.resolvedPlace, weatherCondition(o.conditionCode),
                                     number(o.temperatureCelsius, 1));
          },
          [](const SongRecognitionOutput& o) {
            if (o.artist && !o.artist->empty()) return VoiceL10n::format("“%@” by %@", o.title, *o.artist);
            return VoiceL10n::format("Song: %@", o.title);
          },
          [](const KnowledgeSearchOutput& o) { return knowledgeSummary(o); },
      },
      output.value);
}

std::string ConductorQueryOutput::resultTitle() const {
  return std::visit(Overloaded{
                        [](const LocalFileSearchOutput&) { return VoiceL10n::lookup("Local file search"); },
                        [](const WeatherLookupOutput&) { return VoiceL10n::lookup("Weather"); },
                        [](const SongRecognitionOutput&) { return VoiceL10n::lookup("Song identified"); },
                        [](const KnowledgeSearchOutput& o) {
                          switch (o.kind) {
                            case KnowledgeSearchOutput::Kind::fact:
                              return VoiceL10n::lookup("Answer with sources");
                            case KnowledgeSearchOutput::Kind::latestNews:
                              return VoiceL10n::lookup("Latest news");
                            case KnowledgeSearchOutput::Kind::generalWeb:
                              break;
                          }
                          return VoiceL10n::lookup("Web search");
                        },
                    },
                    value);
}

}  // namespace kiv
