#pragma once
// How the lookups look for words in a query: letter case and width folded (full-width letters
// become ordinary ones), accents kept, under the fixed POSIX English locale, then lower-cased.
#include <unicode/unistr.h>

#include <string_view>

namespace kiv {

icu::UnicodeString caseAndWidthFolded(std::string_view utf8);

}  // namespace kiv
