#pragma once
// Case-, accent- and width-insensitive folding, the same everywhere a user's spoken word is
// compared with a transcript. Fixed and locale-independent, so results never depend on the
// user's locale.
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace kiv {

// Maps full-width and half-width forms to their ordinary form, applies full case folding and
// removes accents after canonical decomposition; the result is in NFC, so folded texts that
// are canonically equivalent are equal. Kana voicing marks are not accents: removing them
// would make different Japanese words equal.
icu::UnicodeString foldForComparison(const icu::UnicodeString& text);
std::string foldForComparison(std::string_view text);

}  // namespace kiv
