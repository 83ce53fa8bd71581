#include "textcore/TextBoundaries.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

namespace kiv {

bool isNewlineScalar(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

// One iterator is built per process; each segmenter works on its own clone.
const icu::BreakIterator* prototypeIterator() {
  static const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return prototype.get();
}

std::vector<std::size_t> collect(icu::BreakIterator* it, std::size_t length) {
  std::vector<std::size_t> out{0};
  if (length == 0) return out;
  if (it) {
    it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(static_cast<std::size_t>(b));
  }
  if (out.back() != length) out.push_back(length);
  return out;
}

// Between two code points of these classes there is always a break, whatever comes before:
// every rule that joins code points needs an extending, joining, prepended, Hangul or
// regional-indicator code point on one side. Most text is made of such pairs, so the walk
// settles them itself and asks ICU only about the rest.
enum class PairClass { breaksBoth, breaksBefore, other };

PairClass pairClass(UChar32 c) {
  if (c < 0x80) return c == '\r' ? PairClass::breaksBefore : PairClass::breaksBoth;
  switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER:
    case U_GCB_CONTROL:
    case U_GCB_LF:
      return PairClass::breaksBoth;
    case U_GCB_CR:
      return PairClass::breaksBefore;
    default:
      return PairClass::other;
  }
}

}  // namespace

GraphemeSegmenter::GraphemeSegmenter() {
  if (const icu::BreakIterator* prototype = prototypeIterator()) iterator_.reset(prototype->clone());
}

GraphemeSegmenter::~GraphemeSegmenter() = default;

std::vector<std::size_t> GraphemeSegmenter::boundaries(std::string_view utf8) {
  if (utf8.empty() || !iterator_) return collect(nullptr, utf8.size());
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (U_SUCCESS(status)) iterator_->setText(text, status);
  auto out = collect(U_SUCCESS(status) ? iterator_.get() : nullptr, utf8.size());
  utext_close(text);
  return out;
}

// Calls emit(offset) for each boundary after 0, the end of the text included.
template <class Emit>
void GraphemeSegmenter::walk(const icu::UnicodeString& text, Emit&& emit) {
  const int32_t length = text.length();
  if (length == 0) return;
  if (!iterator_) {
    emit(length);
    return;
  }
  iterator_->setText(text);
  const char16_t* units = text.getBuffer();
  auto scalarAt = [&](int32_t i) {
    UChar32 c;
    U16_GET(units, 0, i, length, c);
    return c;
  };
  int32_t p = 0;
  UChar32 a = scalarAt(0);
  PairClass aClass = pairClass(a);
  while (p < length) {
    int32_t q = p + U16_LENGTH(a);
    if (q >= length) break;
    UChar32 b = scalarAt(q);
    PairClass bClass = pairClass(b);
    if (aClass == PairClass::breaksBoth && bClass != PairClass::other) {
      emit(q);
      p = q;
    } else {
      // p is a boundary, so ICU's next boundary after it is the end of this character.
      int32_t next = iterator_->following(p);
      if (next == icu::BreakIterator::DONE || next >= length) break;
      emit(next);
      p = next;
      b = scalarAt(p);
      bClass = pairClass(b);
    }
    a = b;
    aClass = bClass;
  }
  emit(length);
}

std::vector<std::int32_t> GraphemeSegmenter::boundaries(const icu::UnicodeString& text) {
  std::vector<std::int32_t> out{0};
  out.reserve(static_cast<std::size_t>(text.length()) + 1);
  walk(text, [&](int32_t b) { out.push_back(b); });
  return out;
}

std::vector<std::uint64_t> GraphemeSegmenter::boundaryBits(const icu::UnicodeString& text) {
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(text.length()) / 64 + 1);
  auto set = [&](int32_t b) { bits[static_cast<std::size_t>(b) / 64] |= std::uint64_t{1} << (b % 64); };
  set(0);
  walk(text, set);
  return bits;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) { return GraphemeSegmenter().boundaries(utf8); }

std::vector<std::int32_t> graphemeBoundaries(const icu::UnicodeString& text) {
  return GraphemeSegmenter().boundaries(text);
}

void assignUtf8(icu::UnicodeString& out, std::string_view utf8) {
  // UTF-16 never needs more units than UTF-8 has bytes.
  const auto capacity = static_cast<int32_t>(utf8.size()) + 1;
  UChar* buffer = out.getBuffer(capacity);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (buffer) {
    u_strFromUTF8WithSub(buffer, out.getCapacity(), &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &status);
  }
  out.releaseBuffer(U_SUCCESS(status) ? length : 0);
}

}  // namespace kiv
