#include "conductorcore/ConductorIntentNormalizer.h"

#include "common/TextUnits.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kiv::ConductorIntentNormalizer {
namespace {

// Diacritics are the combining marks of the diacritical blocks. Other marks (kana voicing
// marks, vowel signs of Indic scripts) belong to their letters and stay.
bool isDiacritic(UChar32 c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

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
  std::string text = sanitizeUtf8(input);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return {};

  // Width: full-width and half-width forms become their normal forms; nothing else is
  // compatibility-mapped (ligatures, superscripts and circled digits keep their identity).
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString widened;
  for (int32_t i = 0; i < source.length();) {
    UChar32 c = source.char32At(i);
    i += U16_LENGTH(c);
    if (c >= 0xFF00 && c <= 0xFFEF) {
      UErrorCode s = U_ZERO_ERROR;
      icu::UnicodeString one(c);
      icu::UnicodeString mapped = nfkc->normalize(one, s);
      widened.append(U_SUCCESS(s) ? mapped : one);
    } else {
      widened.append(c);
    }
  }
  widened.foldCase(U_FOLD_CASE_DEFAULT);
  icu::UnicodeString decomposed = nfd->normalize(widened, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (!isDiacritic(c)) stripped.append(c);
  }
  icu::UnicodeString folded = nfc->normalize(stripped, status);
  if (U_FAILURE(status)) return {};

  int32_t i = 0;
  return collectWords([&](UChar32& c) {
    if (i >= folded.length()) return false;
    c = folded.char32At(i);
    i += U16_LENGTH(c);
    return true;
  });
}

}  // namespace kiv::ConductorIntentNormalizer
