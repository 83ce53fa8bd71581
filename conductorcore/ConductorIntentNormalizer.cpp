#include "conductorcore/ConductorIntentNormalizer.h"

#include "common/TextUnits.h"
#include "textcore/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <optional>
#include <unordered_map>
#include <vector>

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
class WordCollector {
 public:
  void add(UChar32 c) { add(c, isLetterOrDigit(c)); }
  void add(UChar32 c, bool letterOrDigit) {
    if (letterOrDigit) {
      if (skipped_ && !out_.empty()) out_.push_back(' ');
      skipped_ = false;
      appendScalar(out_, static_cast<char32_t>(c));
    } else {
      skipped_ = true;
    }
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool skipped_ = false;
};

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool isInertStarter(UChar32 c) {
  return u_getCombiningClass(c) == 0 && u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
}

// One scalar folded on its own. Folding reaches across characters only through width mapping,
// canonical reordering and composition; when the scalar and the first scalar of its canonical
// decomposition and of its folded form are starters that never compose with what precedes them,
// folding a text of such scalars gives the folded scalars one after another.
struct ScalarFold {
  std::u32string folded;
  std::vector<bool> letterOrDigit;  // one per folded scalar
  bool foldsAlone = false;
};

ScalarFold computeScalarFold(UChar32 c) {
  ScalarFold result;
  icu::UnicodeString folded = foldForComparison(icu::UnicodeString(c));
  for (int32_t i = 0; i < folded.length();) {
    UChar32 f = folded.char32At(i);
    i += U16_LENGTH(f);
    result.folded.push_back(static_cast<char32_t>(f));
    result.letterOrDigit.push_back(isLetterOrDigit(f));
  }
  int32_t width = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
  if (width == U_DT_WIDE || width == U_DT_NARROW || !isInertStarter(c)) return result;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !nfd) return result;
  icu::UnicodeString decomposition;
  if (nfd->getDecomposition(c, decomposition) && u_getCombiningClass(decomposition.char32At(0)) != 0) return result;
  result.foldsAlone = result.folded.empty() || isInertStarter(static_cast<UChar32>(result.folded.front()));
  return result;
}

// Kept per thread, so lookups need no lock; it holds only the scalars this thread has met.
const ScalarFold& scalarFold(char32_t c) {
  thread_local std::unordered_map<char32_t, ScalarFold> folds;
  auto it = folds.find(c);
  if (it == folds.end()) it = folds.emplace(c, computeScalarFold(static_cast<UChar32>(c))).first;
  return it->second;
}

// The folded words of `text` from each scalar's own fold; nothing when some scalar does not fold
// alone.
std::optional<std::string> normalizeByScalar(std::string_view text) {
  WordCollector words;
  for (std::size_t pos = 0; pos < text.size();) {
    const ScalarFold& fold = scalarFold(decodeScalar(text, pos));
    if (!fold.foldsAlone) return std::nullopt;
    for (std::size_t i = 0; i < fold.folded.size(); ++i)
      words.add(static_cast<UChar32>(fold.folded[i]), fold.letterOrDigit[i]);
  }
  return words.take();
}

}  // namespace

std::string normalize(std::string_view input) {
  WordCollector words;
  if (isAscii(input)) {  // the common case: folding is plain lower-casing
    for (char ch : input) {
      UChar32 c = static_cast<unsigned char>(ch);
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
      words.add(c, (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    }
    return words.take();
  }
  if (!isValidUtf8(input)) return normalizeWhole(input);
  if (auto byScalar = normalizeByScalar(input)) return std::move(*byScalar);
  return normalizeWhole(input);
}

std::string normalizeWhole(std::string_view input) {
  // Folding is the project's one case-, accent- and width-insensitive comparison form.
  icu::UnicodeString folded = foldForComparison(icu::UnicodeString::fromUTF8(sanitizeUtf8(input)));
  WordCollector words;
  for (int32_t i = 0; i < folded.length();) {
    UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    words.add(c);
  }
  return words.take();
}

}  // namespace kiv::ConductorIntentNormalizer
