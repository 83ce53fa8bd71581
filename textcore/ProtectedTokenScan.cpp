#include "textcore/ProtectedTokenScan.h"
#include "textcore/RewriteSafetyPolicy.h"

#include "common/TextUnits.h"
#include "textcore/TextBoundaries.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace kiv {
namespace {

// Finding matches is the hot path of every scan. ICU tries a pattern at each position, and the
// identifier and e-mail patterns are costly to try, so each row also has a cheap test that is
// false only where its pattern cannot possibly start a match. The scan tries the pattern at the
// remaining positions, left to right, exactly as a find loop would: the results are the same.
struct StartFilterMemo {
  int32_t runEnd = -1;  // positions before it share the answer of the run that ends there
  bool runAnswer = false;
};

// The scanned text as UTF-16 units; the filters read it directly, without ICU calls.
struct Units16 {
  const char16_t* data;
  int32_t length;
  char16_t at(int32_t i) const { return i >= 0 && i < length ? data[i] : u'\0'; }
  UChar32 codePointAt(int32_t i) const {
    UChar32 c;
    U16_GET(data, 0, i, length, c);
    return c;
  }
};

using MayStartAt = bool (*)(const Units16& text, int32_t position, UChar32 c, StartFilterMemo& memo);

bool isAsciiLetter(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(UChar32 c) { return c >= '0' && c <= '9'; }
bool isAsciiWordCharacter(UChar32 c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }
// The ASCII members of the e-mail local-part class; case-insensitive matching adds only letters
// outside ASCII to it.
bool isAsciiLocalPart(UChar32 c) {
  return isAsciiWordCharacter(c) || c == '.' || c == '%' || c == '+' || c == '-';
}
bool isDecimalDigit(UChar32 c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}
bool asciiLowerIs(char16_t u, char lower) { return u == lower || u == lower - 32; }

// Every alternative begins with "http" or "www.", in either letter case (no other character
// folds to these letters).
bool mayStartUrl(const Units16& text, int32_t position, UChar32, StartFilterMemo&) {
  if (isAsciiLetter(text.at(position - 1)) || isAsciiDigit(text.at(position - 1))) return false;  // lookbehind
  auto lowerIs = [&](int32_t offset, char lower) { return asciiLowerIs(text.at(position + offset), lower); };
  return (lowerIs(0, 'h') && lowerIs(1, 't') && lowerIs(2, 't') && lowerIs(3, 'p')) ||
         (lowerIs(0, 'w') && lowerIs(1, 'w') && lowerIs(2, 'w') && text.at(position + 3) == '.');
}

// A match is a run of local-part characters ending in "@". Every character that case-insensitive
// matching could take for a local-part character is ASCII or outside ASCII, so a run of such
// "maybe local" characters that does not reach an "@" starts no match. Every position of one
// run has the same answer, which the memo keeps so that a long run is walked once.
bool mayStartEmail(const Units16& text, int32_t position, UChar32, StartFilterMemo& memo) {
  if (isAsciiLocalPart(text.at(position - 1))) return false;  // lookbehind
  if (position < memo.runEnd) return memo.runAnswer;
  int32_t i = position;
  for (; i < text.length; ++i) {
    const char16_t u = text.data[i];
    if (u < 0x80 && !isAsciiLocalPart(u)) break;
  }
  memo.runEnd = i;
  memo.runAnswer = i > position && text.at(i) == '@';
  return memo.runAnswer;
}

// Every alternative begins at a word boundary with an ASCII letter and needs, after that letter,
// a second capital, a digit, or one of "_", "-", "." followed by a letter or digit. A word
// without any of them (a plain or capitalised word, the bulk of prose, also before a full stop)
// is passed over.
bool mayStartCodeIdentifier(const Units16& text, int32_t position, UChar32 c, StartFilterMemo&) {
  if (!isAsciiLetter(c)) return false;
  if (isAsciiWordCharacter(text.at(position - 1))) return false;
  for (int32_t i = position + 1; i < text.length;) {
    const UChar32 d = text.codePointAt(i);
    if ((d >= 'A' && d <= 'Z') || isDecimalDigit(d)) return true;
    if (d == '_' || d == '-' || d == '.') {
      const UChar32 after = i + 1 < text.length ? text.codePointAt(i + 1) : 0;
      return isAsciiLetter(after) || isDecimalDigit(after);
    }
    if (!(d >= 'a' && d <= 'z')) return false;
    i += U16_LENGTH(d);
  }
  return false;
}

// A number begins with a currency sign, a sign or a decimal digit, not after a letter, digit or
// underscore.
bool mayStartNumber(const Units16& text, int32_t position, UChar32 c, StartFilterMemo&) {
  if (isAsciiWordCharacter(text.at(position - 1))) return false;  // lookbehind
  switch (c) {
    case '$': case u'€': case u'£': case u'¥': case u'￥': case '+': case '-': case u'−':
      return true;
    default:
      return isDecimalDigit(c);
  }
}

// The positions where the filter lets a match start, in order; a surrogate pair is one position.
template <MayStartAt mayStart>
void collectCandidates(const Units16& text, std::vector<int32_t>& out) {
  StartFilterMemo memo;
  for (int32_t position = 0; position < text.length;) {
    UChar32 c = text.data[position];
    int32_t step = 1;
    if (U16_IS_LEAD(c) && position + 1 < text.length && U16_IS_TRAIL(text.data[position + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, text.data[position + 1]);
      step = 2;
    }
    if (mayStart(text, position, c, memo)) out.push_back(position);
    position += step;
  }
}
using CollectCandidates = void (*)(const Units16& text, std::vector<int32_t>& out);

struct TokenRow {
  ProtectedTokenKind kind;
  const char* pattern;
  uint32_t flags;
  CollectCandidates candidates;
};

// Applied in this order; an earlier row wins over a later one.
constexpr TokenRow kTokenRows[] = {
    {ProtectedTokenKind::url,
     R"re((?<![A-Za-z0-9])(?:https?://(?:[A-Za-z0-9._~!$&'()*+,;=:%+\-]+@)?(?:\[[0-9A-F:.]+\]|[A-Za-z0-9](?:[A-Za-z0-9\-]{0,62}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]{0,62}[A-Za-z0-9])?)*)(?::\d{1,5})?|www\.(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,62}[A-Za-z0-9])?)(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]{0,62}[A-Za-z0-9])?)+)(?:[/?#][\p{L}\p{M}\p{N}\-._~:/?#@!$&'()*+,;=%\[\]]*)?)re",
     UREGEX_CASE_INSENSITIVE, collectCandidates<mayStartUrl>},
    {ProtectedTokenKind::email,
     R"re((?<![A-Z0-9._%+\-])[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,63}(?![A-Z0-9._%+\-]))re",
     UREGEX_CASE_INSENSITIVE, collectCandidates<mayStartEmail>},
    {ProtectedTokenKind::codeIdentifier,
     R"re(\b(?:[A-Z]{2,}[A-Z0-9]*(?:[-_.][A-Z0-9]+)*|[A-Za-z][A-Za-z0-9]*(?:_[A-Za-z0-9]+)+|[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)+|[a-z]+[A-Z][A-Za-z0-9]*|[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*|[A-Za-z]+[0-9]+(?:[._-][A-Za-z0-9]+)*|[vV]\d+(?:\.\d+)+|[A-Za-z][A-Za-z0-9]*(?:\.[A-Za-z0-9]+)+)\b)re",
     0, collectCandidates<mayStartCodeIdentifier>},
    {ProtectedTokenKind::number,
     R"re((?<![A-Za-z0-9_])(?:[$€£¥￥]\s*)?[+\-−]?\d(?:[\d,._:/\-]*\d)?(?:\s?[%％℃°])?(?![A-Za-z0-9_]))re",
     0, collectCandidates<mayStartNumber>},
};

struct CompiledRow {
  ProtectedTokenKind kind;
  CollectCandidates candidates;
  std::unique_ptr<icu::RegexPattern> pattern;  // null when the pattern did not compile
};

// Compiled once per process; a RegexPattern is immutable and shared by every thread's matchers.
const std::vector<CompiledRow>& compiledRows() {
  static const std::vector<CompiledRow> rows = [] {
    std::vector<CompiledRow> out;
    for (const auto& row : kTokenRows) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError;
      std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
          icu::UnicodeString::fromUTF8(row.pattern), row.flags, parseError, status));
      if (U_FAILURE(status)) pattern.reset();
      out.push_back({row.kind, row.candidates, std::move(pattern)});
    }
    return out;
  }();
  return rows;
}

// A match accepted so far; its text is copied out only once every row has run.
struct Span {
  ProtectedTokenKind kind;
  int32_t start;
  int32_t end;
};

// Calls onMatch(start, end) for each match of the row in `source`, left to right. With the start
// filters it tries the pattern only where a match may start; without them it is ICU's own find
// loop, which the filtered walk must reproduce exactly.
template <class OnMatch>
void forEachMatch(const CompiledRow& row, const icu::UnicodeString& source, bool useStartFilters,
                  OnMatch&& onMatch) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(row.pattern->matcher(source, status));
  if (U_FAILURE(status)) return;
  if (!useStartFilters) {
    while (matcher->find(status) && U_SUCCESS(status)) {
      const int32_t start = matcher->start(status), end = matcher->end(status);
      if (U_FAILURE(status)) return;
      if (start >= 0 && end > start) onMatch(start, end);
    }
    return;
  }
  // Lookbehind and word boundaries see the text outside the region that starts each attempt.
  matcher->useTransparentBounds(true);
  const int32_t length = source.length();
  const Units16 text{reinterpret_cast<const char16_t*>(source.getBuffer()), length};
  thread_local std::vector<int32_t> candidates;
  candidates.clear();
  row.candidates(text, candidates);
  int32_t position = 0;  // matches of one row are disjoint: the next one starts at or after here
  for (const int32_t start : candidates) {
    if (start < position) continue;
    matcher->region(start, length, status);
    const int32_t end = matcher->lookingAt(status) ? matcher->end(status) : start;
    if (U_FAILURE(status)) return;
    if (end > start) {
      onMatch(start, end);
      position = end;
    }
  }
}

// Accepted matches never overlap, so ordering them by start orders them as tokens are ordered.
// Each row's matches come left to right and are merged into the accepted ones, which stay in
// order without sorting. The working lists are kept per thread: a long transcript's would
// otherwise be allocated and given back to the system on every scan, and faulting the pages
// in again cost more than the scan of the text itself.
template <class IsBoundary>
std::vector<ProtectedToken> scanUtf16(const icu::UnicodeString& source, bool useStartFilters,
                                      IsBoundary&& onCharacterBoundary) {
  thread_local std::vector<Span> accepted, recorded, merged;
  accepted.clear();
  for (const auto& row : compiledRows()) {
    if (!row.pattern) continue;
    recorded.clear();
    std::size_t cursor = 0;  // first accepted span that may still overlap a later match
    forEachMatch(row, source, useStartFilters, [&](int32_t start, int32_t end) {
      if (!onCharacterBoundary(start) || !onCharacterBoundary(end)) return;
      while (cursor < accepted.size() && accepted[cursor].end <= start) ++cursor;
      if (cursor < accepted.size() && accepted[cursor].start < end) return;
      recorded.push_back({row.kind, start, end});
    });
    if (recorded.empty()) continue;
    merged.clear();
    merged.reserve(accepted.size() + recorded.size());
    std::merge(accepted.begin(), accepted.end(), recorded.begin(), recorded.end(), std::back_inserter(merged),
               [](const Span& a, const Span& b) { return a.start < b.start; });
    accepted.swap(merged);
  }
  std::vector<ProtectedToken> tokens;
  tokens.reserve(accepted.size());
  for (const Span& span : accepted) {
    ProtectedToken& token = tokens.emplace_back(ProtectedToken{span.kind, {}, span.start, span.end - span.start});
    source.tempSubStringBetween(span.start, span.end).toUTF8String(token.value);
  }
  return tokens;
}

}  // namespace

static bool isBoundaryIn(const std::vector<std::uint64_t>& bits, int32_t offset) {
  const auto o = static_cast<std::size_t>(offset);
  return o / 64 < bits.size() && ((bits[o / 64] >> (o % 64)) & 1) != 0;
}

std::vector<ProtectedToken> scanProtectedTokens(std::string_view text, std::int64_t maxInputScalars,
                                                bool useStartFilters) {
  std::string_view scanned = prefixScalars(text, static_cast<std::size_t>(std::max<std::int64_t>(maxInputScalars, 0)));
  if (scanned.empty()) return {};
  // Lookaround at the end of the scanned prefix sees the end of the text. The UTF-16 buffer is
  // kept per thread so that scanning a transcript does not allocate one each time.
  thread_local icu::UnicodeString source;
  assignUtf8(source, scanned);
  // Character boundaries are needed only once a pattern matches; most short texts have none.
  std::vector<std::uint64_t> boundaryBits;
  return scanUtf16(source, useStartFilters, [&](int32_t offset) {
    if (boundaryBits.empty()) {
      thread_local GraphemeSegmenter segmenter;
      boundaryBits = segmenter.boundaryBits(source);
    }
    return isBoundaryIn(boundaryBits, offset);
  });
}

std::vector<ProtectedToken> scanProtectedTokens(const icu::UnicodeString& scanned,
                                                const std::vector<std::uint64_t>& boundaryBits) {
  return scanUtf16(scanned, true, [&](int32_t offset) { return isBoundaryIn(boundaryBits, offset); });
}

std::vector<ProtectedToken> RewriteSafetyPolicy::protectedTokens(std::string_view text) const {
  return scanProtectedTokens(text, configuration_.maxInputScalars(), true);
}

}  // namespace kiv
