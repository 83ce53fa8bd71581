#include "textcore/VoiceReplacementEngine.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>

#include "common/TextUnits.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"
#include "textcore/TextFolding.h"

namespace kiv {

namespace {

// Fixed input bounds of the engine, independent of the configuration.
constexpr std::size_t kMaximumInputScalars = 64000;
constexpr std::size_t kMaximumInputUTF16Units = 100000;

// A folded search looks at most this far ahead: four times the spoken side, within bounds.
constexpr std::int32_t kMinimumSearchWindow = 64;
constexpr std::int32_t kMaximumSearchWindow = 2048;

using U16 = std::u16string;

U16 toU16(const icu::UnicodeString& s) { return U16(s.getBuffer(), static_cast<std::size_t>(s.length())); }

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

U16 nfcOf(const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return toU16(s);
  icu::UnicodeString out = nfc->normalize(s, status);
  return U_SUCCESS(status) ? toU16(out) : toU16(s);
}

template <class Pred>
bool anyScalar(const icu::UnicodeString& s, Pred&& pred) {
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    if (pred(c)) return true;
  }
  return false;
}

// UTF-8 bytes of a run of UTF-16 units (valid text: a surrogate pair is one 4-byte scalar).
std::size_t utf8BytesIn(const char16_t* units, int32_t length) {
  std::size_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    char16_t u = units[i];
    n += u < 0x80 ? 1 : u < 0x800 ? 2 : U16_IS_SURROGATE(u) ? 2 : 3;
  }
  return n;
}

int32_t scalarsIn(const char16_t* units, int32_t length) {
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) n += !U16_IS_TRAIL(units[i]) || i == 0 || !U16_IS_LEAD(units[i - 1]);
  return n;
}

// Cased letters and decimal digits make a spoken side match regardless of case and accents.
bool isCasedLetterOrDigit(UChar32 c) {
  return (U_GET_GC_MASK(c) & (U_GC_LL_MASK | U_GC_LU_MASK | U_GC_LT_MASK | U_GC_ND_MASK)) != 0;
}

// A spoken side that begins or ends with one of these needs a word boundary there. Uncased
// letters such as kana and kanji do not: Japanese has no spaces between words.
bool isBoundarySensitiveScalar(UChar32 c) {
  return c == u'_' || (U_GET_GC_MASK(c) & (U_GC_LL_MASK | U_GC_LU_MASK | U_GC_LT_MASK | U_GC_ND_MASK |
                                           U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

// The wider class that judges the neighbours of a match.
bool isWordScalar(UChar32 c) {
  return c == u'_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_NL_MASK |
                                           U_GC_NO_MASK | U_GC_PC_MASK)) != 0;
}

U16 firstScalarOf(const icu::UnicodeString& s) {
  if (s.isEmpty()) return {};
  return toU16(icu::UnicodeString(s.char32At(0)));
}

struct PreparedRule {
  U16 source;
  std::string replacement;
  std::int64_t sourceCharacterCount = 0;
  std::int32_t sourceUTF16Length = 0;
  bool usesFoldedMatching = false;
  bool requiresLeadingBoundary = false;
  bool requiresTrailingBoundary = false;
  std::int64_t replacementCharacterCount = 0;
  std::int64_t replacementScalarCount = 0;
  std::int64_t replacementUTF16Length = 0;
  // The spoken side folded one character at a time, as the transcript is folded.
  U16 foldedSource;
  std::int32_t searchWindow = 0;
  // Bucket keys: the first character in NFC, and the first scalar of its folded form.
  U16 literalKey;
  U16 foldedKey;

  PreparedRule(const VoiceReplacementRule& rule, GraphemeSegmenter& segmenter) {
    icu::UnicodeString s = fromUtf8(rule.source);
    source = toU16(s);
    replacement = rule.replacement;
    icu::UnicodeString replacementUnits = fromUtf8(rule.replacement);
    auto bounds = segmenter.boundaries(s);
    sourceCharacterCount = static_cast<std::int64_t>(bounds.size()) - 1;
    sourceUTF16Length = s.length();
    usesFoldedMatching = nfcOf(foldForComparison(s)) != nfcOf(s) || anyScalar(s, isCasedLetterOrDigit);
    if (sourceCharacterCount > 0) {
      icu::UnicodeString first = s.tempSubStringBetween(bounds[0], bounds[1]);
      icu::UnicodeString last = s.tempSubStringBetween(bounds[bounds.size() - 2], bounds.back());
      requiresLeadingBoundary = anyScalar(first, isBoundarySensitiveScalar);
      requiresTrailingBoundary = anyScalar(last, isBoundarySensitiveScalar);
      literalKey = nfcOf(first);
      foldedKey = firstScalarOf(foldForComparison(first));
    }
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
      foldedSource += toU16(foldForComparison(s.tempSubStringBetween(bounds[i], bounds[i + 1])));
    replacementCharacterCount = static_cast<std::int64_t>(segmenter.boundaries(replacementUnits).size()) - 1;
    replacementScalarCount = replacementUnits.countChar32();
    replacementUTF16Length = replacementUnits.length();
    searchWindow = std::clamp(4 * sourceUTF16Length, kMinimumSearchWindow, kMaximumSearchWindow);
  }
};

// Rules keyed by how they can start, each list in ascending priority.
struct PreparedRuleIndex {
  std::unordered_map<U16, std::vector<std::int32_t>> literal;
  std::unordered_map<U16, std::vector<std::int32_t>> folded;

  explicit PreparedRuleIndex(const std::vector<PreparedRule>& ranked) {
    for (std::int32_t priority = 0; priority < static_cast<std::int32_t>(ranked.size()); ++priority) {
      const PreparedRule& rule = ranked[static_cast<std::size_t>(priority)];
      if (rule.usesFoldedMatching) {
        folded[rule.foldedKey].push_back(priority);
      } else {
        literal[rule.literalKey].push_back(priority);
      }
    }
  }

  static const std::vector<std::int32_t>* find(const std::unordered_map<U16, std::vector<std::int32_t>>& map,
                                              const U16& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }
};

struct Range {
  std::int32_t start;
  std::int32_t end;
};

// What the walk needs to know of one distinct character of the transcript.
struct CharacterFacts {
  U16 folded;
  const std::vector<std::int32_t>* literalRules = nullptr;
  const std::vector<std::int32_t>* foldedRules = nullptr;
  bool isWord = false;
  std::int32_t scalars = 0;
};

// The transcript cut into characters (as a bit set of boundary offsets, to keep the working
// memory of a long transcript small), with the facts of each distinct character computed once
// per call.
class CharacterTable {
 public:
  CharacterTable(const icu::UnicodeString& text, std::vector<std::uint64_t> boundaries, const PreparedRuleIndex& index)
      : text_(text), index_(index), bits_(std::move(boundaries)) {}

  bool isBoundary(std::int32_t offset) const {
    return (bits_[static_cast<std::size_t>(offset) / 64] >> (offset % 64)) & 1;
  }
  // The end of the character that starts at `offset`; never past the end of the text.
  std::int32_t next(std::int32_t offset) const {
    std::size_t word = static_cast<std::size_t>(offset + 1) / 64;
    std::uint64_t w = bits_[word] & (~std::uint64_t{0} << ((offset + 1) % 64));
    while (w == 0) w = bits_[++word];
    return static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(w)));
  }
  // The start of the character that ends at `offset` (offset above 0).
  std::int32_t previous(std::int32_t offset) const {
    std::size_t word = static_cast<std::size_t>(offset - 1) / 64;
    std::uint64_t w = bits_[word] & (~std::uint64_t{0} >> (63 - (offset - 1) % 64));
    while (w == 0) w = bits_[--word];
    return static_cast<std::int32_t>(word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(w)));
  }
  // Boundaries in (from, to]: the number of characters between two boundaries.
  std::int64_t charactersBetween(std::int32_t from, std::int32_t to) const {
    std::int64_t n = 0;
    for (std::int32_t o = from; o < to; o = next(o)) ++n;
    return n;
  }

  // The facts of the character that starts at `offset` and ends at `end`.
  const CharacterFacts& facts(std::int32_t offset, std::int32_t end) {
    const char16_t* units = text_.getBuffer() + offset;
    if (end - offset == 1) {
      // Pages of 256 code units, made when first needed: a text uses few of them.
      auto& page = singleUnit_[units[0] >> 8];
      if (!page) {
        page = std::make_unique<std::array<std::int32_t, 256>>();
        page->fill(-1);
      }
      std::int32_t& id = (*page)[units[0] & 0xFF];
      if (id < 0) id = make(offset, end);
      return facts_[static_cast<std::size_t>(id)];
    }
    key_.assign(units, static_cast<std::size_t>(end - offset));
    auto it = multiUnit_.find(key_);
    if (it == multiUnit_.end()) it = multiUnit_.emplace(key_, make(offset, end)).first;
    return facts_[static_cast<std::size_t>(it->second)];
  }

 private:
  std::int32_t make(std::int32_t offset, std::int32_t end) {
    icu::UnicodeString character = text_.tempSubStringBetween(offset, end);
    CharacterFacts f;
    icu::UnicodeString folded = foldForComparison(character);
    f.folded = toU16(folded);
    f.literalRules = PreparedRuleIndex::find(index_.literal, nfcOf(character));
    f.foldedRules = PreparedRuleIndex::find(index_.folded, firstScalarOf(folded));
    f.isWord = anyScalar(character, isWordScalar);
    f.scalars = character.countChar32();
    facts_.push_back(std::move(f));
    return static_cast<std::int32_t>(facts_.size()) - 1;
  }

  const icu::UnicodeString& text_;
  const PreparedRuleIndex& index_;
  std::vector<std::uint64_t> bits_;
  // A deque: facts handed out stay where they are while later characters' facts are made.
  std::deque<CharacterFacts> facts_;
  std::array<std::unique_ptr<std::array<std::int32_t, 256>>, 256> singleUnit_;
  std::unordered_map<U16, std::int32_t> multiUnit_;
  U16 key_;
};

// The transcript's protected tokens as sorted UTF-16 ranges; overlapping and touching ranges
// merge. The scan reaches as far as the engine's own input bound.
std::vector<Range> mergedProtectedRanges(std::string_view transcript, std::int32_t textLength) {
  static const RewriteSafetyPolicy tokenPolicy(RewriteSafetyPolicy::Configuration(
      static_cast<std::int64_t>(kMaximumInputScalars), 0.2, 1.35, 12, 128));
  std::vector<Range> ranges;
  for (const ProtectedToken& token : tokenPolicy.protectedTokens(transcript)) {
    if (token.utf16Offset < 0 || token.utf16Length <= 0 || token.utf16End() > textLength) continue;
    ranges.push_back({static_cast<std::int32_t>(token.utf16Offset), static_cast<std::int32_t>(token.utf16End())});
  }
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && merged.back().end >= r.start) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

struct OutputCounts {
  std::int64_t characters = 0;
  std::int64_t scalars = 0;
  std::int64_t units = 0;
};

}  // namespace

VoiceReplacementResult VoiceReplacementEngine::apply(std::string_view input,
                                                     const VoiceReplacementRuleSet& ruleSet) const {
  const auto& config = configuration_;
  // The output is cut from the input's own bytes, which must therefore be well formed.
  std::string repaired;
  std::string_view transcript = input;
  if (!isValidUtf8(input)) {
    repaired = sanitizeUtf8(input);
    transcript = repaired;
  }
  auto unchanged = [&](bool rejected) {
    return VoiceReplacementResult{std::string(transcript), 0, ruleSet.invalidRuleCount, rejected};
  };
  // An empty rule set is the common case; it needs none of the counting below.
  if (ruleSet.rules.empty()) return unchanged(false);
  if (safety_text::scalarCountUpTo(transcript, kMaximumInputScalars) > kMaximumInputScalars) return unchanged(false);
  if (utf16Count(transcript) > kMaximumInputUTF16Units) return unchanged(false);
  // The character bound is checked on the segmentation the walk needs anyway; the text is
  // already bounded in scalars, so segmenting it whole costs no more than the bound.
  GraphemeSegmenter segmenter;
  const icu::UnicodeString text = fromUtf8(transcript);
  const std::int32_t length = text.length();
  std::vector<std::uint64_t> boundaries = segmenter.boundaryBits(text);
  std::int64_t characterCount = -1;  // offset 0 is a boundary but starts no character when empty
  for (std::uint64_t word : boundaries) characterCount += std::popcount(word);
  if (length == 0) characterCount = 0;
  if (characterCount > config.maximumInputCharacters()) return unchanged(false);

  std::vector<PreparedRule> ranked;
  ranked.reserve(ruleSet.rules.size());
  for (const auto& rule : ruleSet.rules) ranked.emplace_back(rule, segmenter);
  // Longer spoken sides first, then more UTF-16 units, then line order (the sort is stable).
  std::stable_sort(ranked.begin(), ranked.end(), [](const PreparedRule& a, const PreparedRule& b) {
    if (a.sourceCharacterCount != b.sourceCharacterCount) return a.sourceCharacterCount > b.sourceCharacterCount;
    return a.sourceUTF16Length > b.sourceUTF16Length;
  });
  const PreparedRuleIndex index(ranked);

  const char16_t* units = text.getBuffer();
  const std::vector<Range> ranges = mergedProtectedRanges(transcript, length);
  CharacterTable characters(text, std::move(boundaries), index);

  // Copied text is gathered in runs of the original UTF-8 and written when a replacement or
  // the end interrupts it; `bytes` is the UTF-8 offset of the walk's position.
  std::string out;
  std::size_t copiedFrom = 0;
  std::size_t bytes = 0;
  auto advance = [&](std::int32_t from, std::int32_t to) { bytes += utf8BytesIn(units + from, to - from); };
  OutputCounts counts;
  std::int64_t applied = 0;
  auto overLimit = [&] {
    return counts.characters > config.maximumOutputCharacters() || counts.scalars > config.maximumOutputScalars() ||
           counts.units > config.maximumOutputUTF16Units();
  };

  // Where the rule matches at `position`: the end offset of the match, or nothing.
  auto matchEnd = [&](const PreparedRule& rule, std::int32_t position) -> std::optional<std::int32_t> {
    if (!rule.usesFoldedMatching) {
      std::int32_t end = position + rule.sourceUTF16Length;
      if (end > length || !characters.isBoundary(end)) return std::nullopt;
      std::u16string_view found(units + position, static_cast<std::size_t>(rule.sourceUTF16Length));
      if (found != rule.source &&
          nfcOf(icu::UnicodeString(found.data(), rule.sourceUTF16Length)) != nfcOf(icu::UnicodeString(
                                                                                 rule.source.data(), rule.sourceUTF16Length)))
        return std::nullopt;
      return end;
    }
    if (rule.foldedSource.empty()) return std::nullopt;
    // The search window; a character that does not end within it is not part of a match.
    const std::int32_t windowEnd = position + std::min(rule.searchWindow, length - position);
    // Whole characters from the position whose folded forms spell the folded spoken side.
    std::size_t matched = 0;
    for (std::int32_t at = position; at < length;) {
      std::int32_t end = characters.next(at);
      if (end > windowEnd) break;
      const U16& folded = characters.facts(at, end).folded;
      if (rule.foldedSource.compare(matched, folded.size(), folded) != 0) return std::nullopt;
      matched += folded.size();
      if (matched == rule.foldedSource.size()) return end;
      at = end;
    }
    return std::nullopt;
  };

  std::size_t nextRange = 0;
  std::int32_t position = 0;
  while (position < length) {
    while (nextRange < ranges.size() && ranges[nextRange].end <= position) ++nextRange;
    if (nextRange < ranges.size() && ranges[nextRange].start <= position) {
      // Inside a protected token: copied as it stands, to the next whole character.
      std::int32_t end = ranges[nextRange].end;
      if (!characters.isBoundary(end)) end = characters.next(end);
      counts.characters += characters.charactersBetween(position, end);
      counts.scalars += scalarsIn(units + position, end - position);
      counts.units += end - position;
      if (overLimit()) return unchanged(true);
      advance(position, end);
      position = end;
      continue;
    }

    const std::int32_t characterEnd = characters.next(position);
    const CharacterFacts& here = characters.facts(position, characterEnd);
    static const std::vector<std::int32_t> none;
    const auto& literal = here.literalRules ? *here.literalRules : none;
    const auto& folded = here.foldedRules ? *here.foldedRules : none;
    const PreparedRule* winner = nullptr;
    std::int32_t winnerEnd = 0;
    // A rule must pass every test, so the cheap test that holds for the whole position goes
    // first: inside a word, rules that need a leading boundary are not even searched.
    const bool followsWord = position > 0 && (!literal.empty() || !folded.empty()) &&
                             characters.facts(characters.previous(position), position).isWord;
    // Both lists are in ascending priority; walk them as one.
    for (std::size_t l = 0, f = 0; l < literal.size() || f < folded.size();) {
      bool takeLiteral = f == folded.size() || (l < literal.size() && literal[l] < folded[f]);
      const PreparedRule& rule = ranked[static_cast<std::size_t>(takeLiteral ? literal[l++] : folded[f++])];
      if (rule.requiresLeadingBoundary && followsWord) continue;
      auto end = matchEnd(rule, position);
      if (!end) continue;
      if (nextRange < ranges.size() && ranges[nextRange].start < *end && ranges[nextRange].end > position) continue;
      if (rule.requiresTrailingBoundary && *end < length &&
          characters.facts(*end, characters.next(*end)).isWord)
        continue;
      winner = &rule;
      winnerEnd = *end;
      break;
    }

    if (winner) {
      counts.characters += winner->replacementCharacterCount;
      counts.scalars += winner->replacementScalarCount;
      counts.units += winner->replacementUTF16Length;
      if (overLimit()) return unchanged(true);
      if (out.empty()) out.reserve(transcript.size());
      out.append(transcript.substr(copiedFrom, bytes - copiedFrom));
      out.append(winner->replacement);
      advance(position, winnerEnd);
      copiedFrom = bytes;
      ++applied;
      position = winnerEnd;
      continue;
    }
    counts.characters += 1;
    counts.scalars += here.scalars;
    counts.units += characterEnd - position;
    if (overLimit()) return unchanged(true);
    advance(position, characterEnd);
    position = characterEnd;
  }

  if (applied == 0) return unchanged(false);
  out.append(transcript.substr(copiedFrom));
  return VoiceReplacementResult{std::move(out), applied, ruleSet.invalidRuleCount, false};
}
VoiceReplacementResult VoiceReplacementEngine::apply(std::string_view transcript, std::string_view rulesText) const {
  return apply(transcript, parseRules(rulesText));
}

}  // namespace kiv
