#pragma once
// Case-, accent- and width-insensitive folding, the same everywhere a user's spoken word is
// compared with a transcript. Fixed and locale-independent, so results never depend on the
// user's locale.
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

// Maps full-width and half-width forms to their ordinary form, applies full case folding and
// removes accents after canonical decomposition; the result is in NFC, so folded texts that
// are canonically equivalent are equal. Kana voicing marks are not accents: removing them
// would make different Japanese words equal.
icu::UnicodeString foldForComparison(const icu::UnicodeString& text);
std::string foldForComparison(std::string_view text);

// What a folding ignores besides letter case. Some word lists match accents but not width, or
// width but not accents; the default is the folding above.
struct FoldingScope {
  bool diacritics = true;
  bool width = true;
};
icu::UnicodeString foldForComparison(const icu::UnicodeString& text, FoldingScope scope);
std::string foldForComparison(std::string_view text, FoldingScope scope);

// The ranges [start, end) of `text`, in UTF-16 units, whose folding equals the folding of
// `needle`: left to right, not overlapping. Each range starts and ends on a grapheme-cluster
// boundary, so it can be cut from the text as written.
std::vector<std::pair<std::int32_t, std::int32_t>> foldedOccurrences(const icu::UnicodeString& text,
                                                                     const icu::UnicodeString& needle,
                                                                     FoldingScope scope);

}  // namespace kiv
