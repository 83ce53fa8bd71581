#include "KivVeskVoice/Shell/VoiceImpactTexts.h"

#include "KivVeskVoice/Usage/LocalizedNumberText.h"
#include "textcore/VoiceL10n.h"

#include <unicode/fieldpos.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kiv {
namespace {

// "1h 5m" or "5m" in en_US; nothing when ICU cannot format it. Japanese, Chinese and Korean take
// the short style: their narrow units are the Latin letters ("0m"), not their own words ("0 分").
std::optional<std::string> narrowDuration(std::int64_t hours, std::int64_t minutes, bool withHours,
                                          std::string_view localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = localeForIdentifier(localeIdentifier);
  const std::string_view language = locale.getLanguage();
  const bool latinNarrowUnits = language == "ja" || language == "zh" || language == "ko";
  icu::MeasureFormat format(locale, latinNarrowUnits ? UMEASFMT_WIDTH_SHORT : UMEASFMT_WIDTH_NARROW, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<icu::Measure> measures;
  if (withHours) measures.emplace_back(icu::Formattable(hours), icu::MeasureUnit::createHour(status), status);
  measures.emplace_back(icu::Formattable(minutes), icu::MeasureUnit::createMinute(status), status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
  format.formatMeasures(measures.data(), static_cast<std::int32_t>(measures.size()), text, position, status);
  if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::string VoiceImpactTexts::wordsDictatedText(const VoiceUsageSnapshot& snapshot,
                                                std::string_view localeIdentifier) {
  return groupedIntegerText(snapshot.totalWords, localeIdentifier);
}

std::string VoiceImpactTexts::savedTimeText(const VoiceUsageSnapshot& snapshot, std::string_view localeIdentifier) {
  if (snapshot.completedDictations < 1) return std::string(kNoValue);
  const double seconds = snapshot.estimatedSavedSeconds;
  if (!std::isfinite(seconds) || seconds < 0 || seconds > VoiceUsageSnapshot::kMaximumSeconds)
    return std::string(kNoValue);
  if (seconds > 0 && seconds < 60) return VoiceL10n::format("Less than 1 min");
  const auto totalMinutes = static_cast<std::int64_t>(std::floor(seconds / 60));
  const bool withHours = seconds >= 3600;
  auto text = withHours ? narrowDuration(totalMinutes / 60, totalMinutes % 60, true, localeIdentifier)
                        : narrowDuration(0, totalMinutes, false, localeIdentifier);
  return text.value_or(std::string(kNoValue));
}

}  // namespace kiv
