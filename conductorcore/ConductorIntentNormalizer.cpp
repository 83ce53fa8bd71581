#include "conductorcore/ConductorIntentNormalizer.h"

#include "common/TextUnits.h"
#include "textcore/TextFolding.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kiv::ConductorIntentNormalizer {
namespace {

bool isLetterOrDigit(UChar32 c) {
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
      return true;
    default:
      return false;
  }
}

// Appends letters and digits, with one blank wherever something else stood between two of them.
template <class Next>
std::string collectWords(Next&& next) {
  std::string out;
  bool skipped = false;
  UChar32 c;
  while (next(c)) {
    if (isLetterOrDigit(c)) {
      if (skipped && !out.empty()) out.push_back(' ');
      skipped = false;
      appendScalar(out, static_cast<char32_t>(c));
    } else {
      skipped = true;
    }
  }
  return out;
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string normalize(std::string_view input) {
  if (isAscii(input)) {  // the common case: folding is plain lower-casing
    std::size_t i = 0;
    return collectWords([&](UChar32& c) {
      if (i >= input.size()) return false;
      c = static_cast<unsigned char>(input[i++]);
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
      return true;
    });
  }
  // Folding is the project's one case-, accent- and width-insensitive comparison form.
  icu::UnicodeString folded = foldForComparison(icu::UnicodeString::fromUTF8(sanitizeUtf8(input)));
  int32_t i = 0;
  return collectWords([&](UChar32& c) {
    if (i >= folded.length()) return false;
    c = folded.char32At(i);
    i += U16_LENGTH(c);
    return true;
  });
}

}  // namespace kiv::ConductorIntentNormalizer
