#pragma once
// The one normal form in which spoken phrases are compared: folded for case, diacritics and
// width under a fixed locale, reduced to letters and digits with single blanks between words.
// Both sides of every comparison must go through this same function.
#include <string>
#include <string_view>

namespace kiv::ConductorIntentNormalizer {

// Empty when the text holds no letter or digit. Invalid UTF-8 is repaired to U+FFFD first.
std::string normalize(std::string_view text);

// The same result, always computed by folding the whole text at once; `normalize` takes a
// shorter way for most texts and must agree with this one.
std::string normalizeWhole(std::string_view text);

}  // namespace kiv::ConductorIntentNormalizer
