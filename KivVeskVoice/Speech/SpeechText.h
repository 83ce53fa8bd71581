#pragma once
// Small text rules the recognition values share beyond the text core's: the language of a
// locale identifier and the last character of a text.
#include <string>
#include <string_view>

namespace kiv::speechtext {

// The language part of a locale identifier ("ja" for "ja-JP" or "ja_JP"), lower case;
// empty when the identifier has none.
std::string localeLanguageCode(std::string_view identifier);

// The last grapheme cluster of the text; empty for empty text.
std::string_view lastCharacter(std::string_view text);

}  // namespace kiv::speechtext
