#pragma once
// Numbers and durations as the user's locale writes them, through ICU. Every card that shows a
// count (the impact card's words, the Conductor and Dictionary metric tiles) uses these.
#include <unicode/locid.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// The ICU locale of an identifier such as "de_DE", "ja-JP" or "zh-Hans-CN"; an empty
// identifier means ICU's default locale (taken from the environment).
icu::Locale localeForIdentifier(std::string_view identifier);

// An integer in the locale's default integer format, grouping separators included
// ("12,345" in en_US, "12.345" in de_DE, "1,23,45,678" in hi_IN). Falls back to plain digits.
std::string groupedIntegerText(std::int64_t value, std::string_view localeIdentifier);

}  // namespace kiv
