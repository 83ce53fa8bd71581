#include "textcore/TextFolding.h"

#include "textcore/TextBoundaries.h"

#include <algorithm>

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

icu::UnicodeString foldForComparison(const icu::UnicodeString& text) { return foldForComparison(text, FoldingScope{}); }

icu::UnicodeString foldForComparison(const icu::UnicodeString& text, FoldingScope scope) {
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
  icu::UnicodeString s = n.nfd->normalize(scope.width ? widthFolded(text, *n.nfkd) : text, status);
  s.foldCase(U_FOLD_CASE_DEFAULT);
  // Case folding can bring in new accents (U+0130 folds to i with a dot above).
  s = n.nfd->normalize(s, status);
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    if (!scope.diacritics || !isRemovableAccent(c)) stripped.append(c);
  }
  icu::UnicodeString out = n.nfc->normalize(stripped, status);
  return U_SUCCESS(status) ? out : text;
}

std::string foldForComparison(std::string_view text) { return foldForComparison(text, FoldingScope{}); }

std::string foldForComparison(std::string_view text, FoldingScope scope) {
  auto folded = foldForComparison(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), scope);
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::vector<std::pair<std::int32_t, std::int32_t>> foldedOccurrences(const icu::UnicodeString& text,
                                                                     const icu::UnicodeString& needle,
                                                                     FoldingScope scope) {
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  const icu::UnicodeString foldedNeedle = foldForComparison(needle, scope);
  if (foldedNeedle.isEmpty() || text.isEmpty()) return ranges;
  // Folding cluster by cluster keeps a map from the folded text back to the text: a match
  // counts only where it begins and ends between whole folded clusters.
  struct Boundary {
    std::int32_t folded;
    std::int32_t original;
  };
  std::vector<Boundary> boundaries;
  icu::UnicodeString folded;
  const std::vector<std::int32_t> clusters = graphemeBoundaries(text);
  for (std::size_t k = 0; k + 1 < clusters.size(); ++k) {
    boundaries.push_back({folded.length(), clusters[k]});
    folded.append(foldForComparison(text.tempSubStringBetween(clusters[k], clusters[k + 1]), scope));
  }
  boundaries.push_back({folded.length(), text.length()});

  auto byFolded = [](const Boundary& b, std::int32_t offset) { return b.folded < offset; };
  for (std::int32_t from = 0; from <= folded.length() - foldedNeedle.length();) {
    const std::int32_t at = folded.indexOf(foldedNeedle, from);
    if (at < 0) break;
    const std::int32_t end = at + foldedNeedle.length();
    auto first = std::lower_bound(boundaries.begin(), boundaries.end(), at, byFolded);
    auto last = std::lower_bound(boundaries.begin(), boundaries.end(), end, byFolded);
    if (first == boundaries.end() || first->folded != at || last == boundaries.end() || last->folded != end) {
      from = at + 1;
      continue;
    }
    // Clusters that fold to nothing belong to neither side of the match.
    while (first + 1 != boundaries.end() && (first + 1)->folded == at) ++first;
    ranges.emplace_back(first->original, last->original);
    from = end;
  }
  return ranges;
}

}  // namespace kiv
