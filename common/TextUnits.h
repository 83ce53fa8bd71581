#pragma once
// The one place where text is checked for valid UTF-8 and measured. Every bound in the system
// names its unit (Unicode scalars, UTF-16 code units, UTF-8 bytes or grapheme clusters); these
// helpers count exactly that unit so no caller hand-rolls its own loop.
#include <cstddef>
#include <string>
#include <string_view>

namespace kiv {

// Replaces each maximal invalid UTF-8 subsequence by U+FFFD. Call it once, where outside text
// enters an interface; everything downstream assumes valid UTF-8.
std::string sanitizeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

std::size_t scalarCount(std::string_view utf8);
std::size_t utf16Count(std::string_view utf8);
// The same count, stopping as soon as it exceeds `limit`: for a bound check on text that may be
// very long, where only "more than the limit" matters.
std::size_t utf16CountUpTo(std::string_view utf8, std::size_t limit);
std::size_t graphemeCount(std::string_view utf8);

// Prefixes cut on a whole unit: the longest prefix with at most `limit` units of that kind.
std::string_view prefixScalars(std::string_view utf8, std::size_t limit);
std::string_view prefixGraphemes(std::string_view utf8, std::size_t limit);
// The longest prefix of whole grapheme clusters whose UTF-8 length is at most `maxBytes`.
std::string_view prefixGraphemesWithinBytes(std::string_view utf8, std::size_t maxBytes);

// Decodes one scalar at `pos` (valid UTF-8 assumed) and advances `pos`.
char32_t decodeScalar(std::string_view utf8, std::size_t& pos);
void appendScalar(std::string& out, char32_t scalar);

}  // namespace kiv
