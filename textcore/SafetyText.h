#pragma once
// Small Unicode tests shared by the safety checks of model output. Each check keeps its own
// character sets; only the plain scalar properties and measurements live here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::safety_text {

// True when the scalar's general category is in `mask` (ICU's U_GC_*_MASK values).
bool inCategories(char32_t scalar, std::uint32_t mask);
// Letters (L*), marks (M*) and numbers (N*): the scalars that carry meaning.
bool isLetterMarkOrNumber(char32_t scalar);
bool hasWhiteSpaceProperty(char32_t scalar);

// Appends the full lower-case mapping of one scalar on its own: no language and no context
// rules, so U+0130 gives U+0069 U+0307 and a lone capital sigma gives a small sigma.
void appendLowercase(std::u32string& out, char32_t scalar);
void appendLowercase(std::string& out, char32_t scalar);

// Grapheme-cluster joins at one scalar: whether a scalar attaches to the one before it
// (extenders, spacing marks, the zero-width joiner), and whether one attaches to the one after
// it (prepended concatenation marks). A single-scalar character such as "。" stands as a
// character of its own exactly when neither neighbour joins it.
bool joinsPrevious(char32_t scalar);
bool joinsNext(char32_t scalar);

// Canonical composition (NFC); texts that are canonically equivalent come out byte-equal.
std::string nfc(std::string_view text);

// Space separators, line and paragraph separators, U+0009 to U+000D and U+0085: the set that
// "white space and newlines" trimming removes.
bool isWhitespaceOrNewline(char32_t scalar);
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Counts scalars but stops once the count passes `limit`, so an over-long text costs no more
// than the bound: the result is at most limit + 1.
std::size_t scalarCountUpTo(std::string_view text, std::size_t limit);

// The first 64 characters (grapheme clusters) of a text: the excerpt a violation quotes.
std::string excerpt(std::string_view text);

}  // namespace kiv::safety_text
