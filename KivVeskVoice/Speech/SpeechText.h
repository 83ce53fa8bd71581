#pragma once
// Small text rules the recognition values share: the language of a locale identifier and
// white space in the Unicode sense (newlines included).
#include <string>
#include <string_view>

namespace kiv::speechtext {

// The language part of a locale identifier ("ja" for "ja-JP" or "ja_JP"), lower case;
// empty when the identifier has none.
std::string localeLanguageCode(std::string_view identifier);

bool isWhiteSpace(char32_t scalar);
// Drops white space and newlines from both ends.
std::string_view trimmed(std::string_view text);
// The last grapheme cluster of the text; empty for empty text.
std::string_view lastCharacter(std::string_view text);

}  // namespace kiv::speechtext
