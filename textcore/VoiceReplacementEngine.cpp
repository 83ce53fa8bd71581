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
bool isReplacementWordScalar(UChar32 c) {
  return c == u'_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_NL_MASK |
                                           U_GC_NO_MASK | U_GC_PC_MASK)) != 0;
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
  // A literal spoken side in NFC, whole and one character at a time (as the transcript's
  // characters are looked up).
  U16 nfcSource;
  U16 nfcByCharacter;
  // The first character in NFC: a literal match starts with a character equal to it in NFC.
  U16 literalKey;
  // A first character that folds to nothing (a lone combining mark): such a rule is tried only
  // where the transcript's character folds to nothing too.
  bool startsWithIgnorable = false;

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
      startsWithIgnorable = foldForComparison(first).isEmpty();
    }
    nfcSource = nfcOf(s);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      icu::UnicodeString character = s.tempSubStringBetween(bounds[i], bounds[i + 1]);
      foldedSource += toU16(foldForComparison(character));
      nfcByCharacter += nfcOf(character);
    }
    replacementCharacterCount = static_cast<std::int64_t>(segmenter.boundaries(replacementUnits).size()) - 1;
    replacementScalarCount = replacementUnits.countChar32();
    replacementUTF16Length = replacementUnits.length();
    searchWindow = std::clamp(4 * sourceUTF16Length, kMinimumSearchWindow, kMaximumSearchWindow);
  }
};

// Spoken sides as paths of UTF-16 units, so that one walk from a position finds every rule
// that can match there, however many rules share a beginning: the work at a position grows
// with the longest spoken side, not with the number of rules.
class RuleTrie {
 public:
  static constexpr std::int32_t kRoot = 0;
  static constexpr std::int32_t kNone = -1;

  RuleTrie() : ending_(1) {}

  void insert(const U16& key, std::int32_t priority) {
    std::int32_t node = kRoot;
    for (char16_t unit : key) {
      auto [it, added] = edges_.try_emplace(edgeKey(node, unit), static_cast<std::int32_t>(ending_.size()));
      if (added) ending_.emplace_back();
      node = it->second;
    }
    ending_[static_cast<std::size_t>(node)].push_back(priority);
  }
  bool empty() const { return edges_.empty(); }
  // The node reached from `node` along `units`, or kNone.
  std::int32_t follow(std::int32_t node, const U16& units) const {
    for (char16_t unit : units) {
      auto it = edges_.find(edgeKey(node, unit));
      if (it == edges_.end()) return kNone;
      node = it->second;
    }
    return node;
  }
  // The rules whose key ends at `node`.
  const std::vector<std::int32_t>& rulesEndingAt(std::int32_t node) const { return ending_[static_cast<std::size_t>(node)]; }

 private:
  static std::uint64_t edgeKey(std::int32_t node, char16_t unit) {
    return (static_cast<std::uint64_t>(node) << 16) | unit;
  }
  std::unordered_map<std::uint64_t, std::int32_t> edges_;
  std::vector<std::vector<std::int32_t>> ending_;
};

// The ranked rules in two tries: literal spoken sides by their characters in NFC, folded ones
// by their characters folded.
struct PreparedRuleIndex {
  RuleTrie literal;
  RuleTrie folded;
  std::int32_t longestFoldedWindow = 0;
  // Folded rules whose first character folds to nothing, in ascending priority; tried one by one.
  std::vector<std::int32_t> startingWithIgnorable;

  explicit PreparedRuleIndex(const std::vector<PreparedRule>& ranked) {
    for (std::int32_t priority = 0; priority < static_cast<std::int32_t>(ranked.size()); ++priority) {
      const PreparedRule& rule = ranked[static_cast<std::size_t>(priority)];
      if (rule.usesFoldedMatching) {
        if (rule.foldedSource.empty()) continue;  // matches nothing
        if (rule.startsWithIgnorable) {
          startingWithIgnorable.push_back(priority);
        } else {
          folded.insert(rule.foldedSource, priority);
          longestFoldedWindow = std::max(longestFoldedWindow, rule.searchWindow);
        }
      } else if (!rule.nfcByCharacter.empty()) {
        literal.insert(rule.nfcByCharacter, priority);
      }
    }
  }
};

struct Range {
  std::int32_t start;
  std::int32_t end;
};

// What the walk needs to know of one distinct character of the transcript.
struct CharacterFacts {
  U16 folded;
  U16 nfc;
  // Where each trie's walk goes after this character as the first one: most characters start
  // no rule, and the walk is never begun.
  std::int32_t literalStart = RuleTrie::kNone;
  std::int32_t foldedStart = RuleTrie::kNone;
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
    f.folded = toU16(foldForComparison(character));
    f.nfc = nfcOf(character);
    f.literalStart = index_.literal.follow(RuleTrie::kRoot, f.nfc);
    f.foldedStart = f.folded.empty() ? RuleTrie::kNone : index_.folded.follow(RuleTrie::kRoot, f.folded);
    f.isWord = anyScalar(character, isReplacementWordScalar);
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

VoiceReplacementResult VoiceReplacementEngine::apply(std::string_view input, const VoiceReplacementRuleSet& ruleSet,
                                                     Work* work) const {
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
  auto countStep = [work] {
    if (work) ++work->matchingSteps;
  };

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

  // Every rule that matches at `position`, as (priority, end of the match), from one walk of
  // each trie over whole characters.
  struct Candidate {
    std::int32_t priority;
    std::int32_t end;
  };
  std::vector<Candidate> candidates;
  // One folded rule from `position`: whole characters whose folded forms spell its folded
  // spoken side, each ending within its search window.
  auto foldedMatchEnd = [&](const PreparedRule& rule, std::int32_t position) -> std::optional<std::int32_t> {
    const std::int32_t windowEnd = position + std::min(rule.searchWindow, length - position);
    std::size_t matched = 0;
    for (std::int32_t at = position; at < length;) {
      const std::int32_t end = characters.next(at);
      if (end > windowEnd) break;
      countStep();
      const U16& folded = characters.facts(at, end).folded;
      if (rule.foldedSource.compare(matched, folded.size(), folded) != 0) return std::nullopt;
      matched += folded.size();
      if (matched == rule.foldedSource.size()) return end;
      at = end;
    }
    return std::nullopt;
  };
  auto findCandidates = [&](std::int32_t position, std::int32_t characterEnd, const CharacterFacts& first) {
    candidates.clear();
    if (first.literalStart != RuleTrie::kNone) {
      std::int32_t node = RuleTrie::kRoot;
      for (std::int32_t at = position; at < length;) {
        const std::int32_t end = at == position ? characterEnd : characters.next(at);
        countStep();
        node = at == position ? first.literalStart : index.literal.follow(node, characters.facts(at, end).nfc);
        if (node == RuleTrie::kNone) break;
        for (std::int32_t priority : index.literal.rulesEndingAt(node)) candidates.push_back({priority, end});
        at = end;
      }
    }
    if (first.folded.empty()) {
      for (std::int32_t priority : index.startingWithIgnorable) {
        const PreparedRule& rule = ranked[static_cast<std::size_t>(priority)];
        if (auto end = foldedMatchEnd(rule, position)) candidates.push_back({priority, *end});
      }
    }
    if (first.foldedStart != RuleTrie::kNone) {
      // A character that does not end within a rule's search window is not part of its match.
      const std::int32_t windowEnd = position + std::min(index.longestFoldedWindow, length - position);
      std::int32_t node = RuleTrie::kRoot;
      for (std::int32_t at = position; at < length;) {
        const std::int32_t end = at == position ? characterEnd : characters.next(at);
        if (end > windowEnd) break;
        countStep();
        const U16& folded = characters.facts(at, end).folded;
        node = at == position ? first.foldedStart : index.folded.follow(node, folded);
        if (node == RuleTrie::kNone) break;
        // A character that folds to nothing does not end a match that the one before it ended.
        if (!folded.empty()) {
          for (std::int32_t priority : index.folded.rulesEndingAt(node))
            if (end - position <= ranked[static_cast<std::size_t>(priority)].searchWindow)
              candidates.push_back({priority, end});
        }
        at = end;
      }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.priority < b.priority; });
  };
  // A literal rule matches the units it spans as written, or in NFC.
  auto literalMatches = [&](const PreparedRule& rule, std::int32_t position, std::int32_t end,
                            const CharacterFacts& first) {
    countStep();
    if (end - position != rule.sourceUTF16Length || first.nfc != rule.literalKey) return false;
    std::u16string_view found(units + position, static_cast<std::size_t>(rule.sourceUTF16Length));
    return found == rule.source || nfcOf(icu::UnicodeString(found.data(), rule.sourceUTF16Length)) == rule.nfcSource;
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
    findCandidates(position, characterEnd, here);
    const PreparedRule* winner = nullptr;
    std::int32_t winnerEnd = 0;
    // Rules that need a leading boundary are not matched inside a word.
    const bool followsWord =
        position > 0 && !candidates.empty() && characters.facts(characters.previous(position), position).isWord;
    // In priority order; the first rule that passes every test wins.
    for (const Candidate& candidate : candidates) {
      const PreparedRule& rule = ranked[static_cast<std::size_t>(candidate.priority)];
      if (rule.requiresLeadingBoundary && followsWord) continue;
      if (!rule.usesFoldedMatching && !literalMatches(rule, position, candidate.end, here)) continue;
      if (nextRange < ranges.size() && ranges[nextRange].start < candidate.end && ranges[nextRange].end > position)
        continue;
      if (rule.requiresTrailingBoundary && candidate.end < length &&
          characters.facts(candidate.end, characters.next(candidate.end)).isWord)
        continue;
      winner = &rule;
      winnerEnd = candidate.end;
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
VoiceReplacementResult VoiceReplacementEngine::apply(std::string_view transcript,
                                                     const VoiceReplacementRuleSet& ruleSet) const {
  return apply(transcript, ruleSet, nullptr);
}
VoiceReplacementResult VoiceReplacementEngine::apply(std::string_view transcript, std::string_view rulesText) const {
  return apply(transcript, parseRules(rulesText));
}

}  // namespace kiv
