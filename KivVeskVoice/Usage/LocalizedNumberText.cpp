#include "KivVeskVoice/Usage/LocalizedNumberText.h"

#include <unicode/numberformatter.h>

namespace kiv {

icu::Locale localeForIdentifier(std::string_view identifier) {
  if (identifier.empty()) return icu::Locale::getDefault();
  return icu::Locale::createCanonical(std::string(identifier).c_str());
}

std::string groupedIntegerText(std::int64_t value, std::string_view localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = icu::number::NumberFormatter::withLocale(localeForIdentifier(localeIdentifier))
                             .formatInt(value, status)
                             .toString(status);
  if (U_FAILURE(status)) return std::to_string(value);
  std::string text;
  formatted.toUTF8String(text);
  return text;
}

}  // namespace kiv
