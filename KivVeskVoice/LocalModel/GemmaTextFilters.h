#pragma once
// The two text filters every local-model prompt relies on: what enters a prompt is bounded and
// can never carry a turn marker, and what the model returns is cut at the end of its turn.
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

namespace GemmaTextFilters {

// Keeps the first `maximumScalars` scalars (clamped to 0...100000), drops control and format
// characters except tab and line feed, and defuses "<|" and "|>".
std::string promptSafe(std::string_view text, std::int64_t maximumScalars);

// Drops every control and format character (general categories Cc and Cf) except tab and line
// feed; carriage returns go too.
std::string withoutControlCharacters(std::string_view text);

// "&", "<" and ">" as "&amp;", "&lt;" and "&gt;": the same text as replacing "&", then "<",
// then ">", so an entity already in the text has its "&" escaped once more.
std::string escapedMarkup(std::string_view text);

// Cuts at the first "<turn|>", removes "<|turn>model", trims, and removes one enclosing
// pair of ``` fences.
std::string sanitizedOutput(std::string_view text);

// The language code of a locale identifier ("ja" for "ja-JP" or "ja_JP"); empty when it has none.
std::string languageCode(std::string_view localeIdentifier);

// English display name of the locale's language ("ja-JP" gives "Japanese"); the identifier
// itself when no name is known.
std::string languageName(std::string_view localeIdentifier);

}  // namespace GemmaTextFilters

}  // namespace kiv
