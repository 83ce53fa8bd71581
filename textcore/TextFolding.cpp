#include "textcore/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace kiv {

namespace {

struct Normalizers {
  const icu::Normalizer2* nfd = nullptr;
  const icu::Normalizer2* nfc = nullptr;
  const icu::Normalizer2* nfkd = nullptr;
};

const Normalizers& normalizers() {
  static const Normalizers n = [] {
    Normalizers out;
    UErrorCode status = U_ZERO_ERROR;
    out.nfd = icu::Normalizer2::getNFDInstance(status);
    out.nfc = icu::Normalizer2::getNFCInstance(status);
    out.nfkd = icu::Normalizer2::getNFKDInstance(status);
    return out;
  }();
  return n;
}

bool isAsciiOnly(const icu::UnicodeString& s) {
  for (int32_t i = 0; i < s.length(); ++i)
    if (s.charAt(i) >= 0x80) return false;
  return true;
}

bool isRemovableAccent(UChar32 c) {
  if (c == 0x3099 || c == 0x309A) return false;  // kana voicing marks change the word
  return u_charType(c) == U_NON_SPACING_MARK && u_hasBinaryProperty(c, UCHAR_DIACRITIC);
}

icu::UnicodeString widthFolded(const icu::UnicodeString& text, const icu::Normalizer2& nfkd) {
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    icu::UnicodeString mapped;
    if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd.getDecomposition(c, mapped)) {
      out.append(mapped);
    } else {
      out.append(c);
    }
  }
  return out;
}

}  // namespace

icu::UnicodeString foldForComparison(const icu::UnicodeString& text) {
  if (isAsciiOnly(text)) {
    icu::UnicodeString out(text);
    for (int32_t i = 0; i < out.length(); ++i) {
      char16_t c = out.charAt(i);
      if (c >= u'A' && c <= u'Z') out.setCharAt(i, static_cast<char16_t>(c + 32));
    }
    return out;
  }
  const Normalizers& n = normalizers();
  if (!n.nfd || !n.nfc || !n.nfkd) return text;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s = n.nfd->normalize(widthFolded(text, *n.nfkd), status);
  s.foldCase(U_FOLD_CASE_DEFAULT);
  // Case folding can bring in new accents (U+0130 folds to i with a dot above).
  s = n.nfd->normalize(s, status);
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    if (!isRemovableAccent(c)) stripped.append(c);
  }
  icu::UnicodeString out = n.nfc->normalize(stripped, status);
  return U_SUCCESS(status) ? out : text;
}

std::string foldForComparison(std::string_view text) {
  auto folded = foldForComparison(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace kiv
