#include "textcore/VoiceCleanupEngine.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/CleanupUnit.h"
#include "textcore/JapanesePunctuation.h"
#include "textcore/ProtectedTokenScan.h"
#include "textcore/TextBoundaries.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kiv {
namespace {

namespace sets = CleanupCharacterSets;

const CleanupUnit& space() {
  static const CleanupUnit unit(" ");
  return unit;
}

bool isLatinCleanupScalar(char32_t c) { return (c >= 0x41 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF); }

// One unit per character; a character is protected when its UTF-16 range shares a unit with a
// token's.
CleanupUnits makeUnits(std::string_view text) {
  // `text` is already cut to the engine's bound, which is also the scan's bound, so the scan
  // sees the same text a token policy with that bound would; it shares the UTF-16 form and the
  // character boundaries the units need anyway.
  CleanupUnits units = CleanupUnitBuffers::take();
  if (text.empty()) return units;
  thread_local icu::UnicodeString utf16;  // kept per thread, like the unit buffers
  assignUtf8(utf16, text);
  thread_local GraphemeSegmenter segmenter;
  const std::vector<std::uint64_t> boundaries = segmenter.boundaryBits(utf16);
  const std::vector<ProtectedToken> tokens = scanProtectedTokens(utf16, boundaries);
  units.reserve(static_cast<std::size_t>(utf16.length()));
  appendCleanupUnits(units, text, boundaries, tokens);
  return units;
}

// Moves units[from] down to units[to] (to <= from) for the in-place stages.
[[gnu::always_inline]] inline void keep(CleanupUnits& units, std::size_t from, std::size_t& to) {
  if (to != from) units[to] = std::move(units[from]);
  ++to;
}

// Works in place: the output is never longer than the input, so it is written over it.
void normalizeWhitespaceAndControls(CleanupUnits& units) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const CleanupUnit& unit = units[k];
    if (unit.isProtected()) {
      keep(units, k, kept);
    } else if (unit.hasVisibleContent()) {
      if (!unit.isUnsafeStandaloneControl()) keep(units, k, kept);
    } else if (kept > 0 && units[kept - 1].hasVisibleContent()) {
      units[kept++] = space();  // a run of white space, line breaks included, becomes one space
    }
  }
  while (kept > 0 && !units[kept - 1].isProtected() && units[kept - 1].isWhitespace()) --kept;
  units.erase(units.begin() + static_cast<std::ptrdiff_t>(kept), units.end());
}

// The first unit with visible content from `index` on, past white space; units.size() if none.
std::size_t firstVisibleFrom(const CleanupUnits& units, std::size_t index) {
  while (index < units.size() && units[index].isWhitespace()) ++index;
  return index;
}

bool isUnprotectedComma(const CleanupUnit& unit) {
  return !unit.isProtected() && (unit.is(U',') || unit.is(U'、'));
}

// Lower-cases with the full Unicode mapping, independent of the user's locale.
std::string lowerCased(const std::string& text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out = text;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool isEnglishFiller(const CleanupUnits& units, std::size_t start, std::size_t end, VoiceFidelityMode mode) {
  static constexpr std::array<std::string_view, 3> clean = {"um", "uh", "erm"};
  static constexpr std::array<std::string_view, 2> polishedExtra = {"hmm", "mmm"};
  // Lower-casing and composition never shorten a word below its scalar count, and every filler
  // has at most three scalars, so longer words need no further look.
  if (end - start > 3) return false;
  std::string word;
  for (std::size_t k = start; k < end; ++k) word += units[k].character();
  if (scalarCount(word) > 3) return false;
  const std::string lower = lowerCased(word);
  const bool ascii = std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string canonical = ascii ? lower : safety_text::nfc(lower);  // ASCII is its own NFC form
  auto equals = [&](std::string_view filler) { return canonical == filler; };
  return std::any_of(clean.begin(), clean.end(), equals) ||
         (mode == VoiceFidelityMode::polished && std::any_of(polishedExtra.begin(), polishedExtra.end(), equals));
}

std::int64_t removeEnglishFillers(CleanupUnits& units, VoiceFidelityMode mode) {
  std::vector<bool> remove(units.size(), false);
  std::int64_t removed = 0;
  for (std::size_t i = 0; i < units.size();) {
    if (!units[i].isEnglishWordCharacter()) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool hasProtected = false;
    while (end < units.size() && units[end].isEnglishWordCharacter()) hasProtected |= units[end++].isProtected();
    if (!hasProtected && isEnglishFiller(units, i, end, mode)) {
      std::fill(remove.begin() + static_cast<std::ptrdiff_t>(i), remove.begin() + static_cast<std::ptrdiff_t>(end), true);
      // A comma right after the filler goes with it; the white space is left for normalization.
      const std::size_t next = firstVisibleFrom(units, end);
      if (next < units.size() && isUnprotectedComma(units[next])) remove[next] = true;
      ++removed;
    }
    i = end;
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < units.size(); ++k)
    if (!remove[k]) keep(units, k, kept);
  units.erase(units.begin() + static_cast<std::ptrdiff_t>(kept), units.end());
  return removed;
}

// The filler phrases, longest first; among equals the listed order holds.
std::vector<CleanupUnits> japaneseFillerPhrases(VoiceFidelityMode mode) {
  std::vector<std::string_view> texts = {"えーと", "えっと", "あのー", "そのー"};
  if (mode == VoiceFidelityMode::polished) texts.insert(texts.end(), {"ええと", "うーん", "んー"});
  std::vector<CleanupUnits> phrases;
  for (auto text : texts) phrases.push_back(cleanupUnitsOf(text));
  std::stable_sort(phrases.begin(), phrases.end(),
                   [](const CleanupUnits& a, const CleanupUnits& b) { return a.size() > b.size(); });
  return phrases;
}

std::int64_t removeJapaneseFillers(CleanupUnits& units, VoiceFidelityMode mode) {
  static const std::vector<CleanupUnits> cleanPhrases = japaneseFillerPhrases(VoiceFidelityMode::clean);
  static const std::vector<CleanupUnits> polishedPhrases = japaneseFillerPhrases(VoiceFidelityMode::polished);
  const auto& phrases = mode == VoiceFidelityMode::polished ? polishedPhrases : cleanPhrases;
  // Every phrase begins with one of these; most positions are passed over on that test alone.
  static constexpr std::u32string_view firstCharacters = U"えあそうん";
  std::int64_t removed = 0;
  std::size_t kept = 0;  // matching reads only at i and beyond, so kept units go in front
  for (std::size_t i = 0; i < units.size();) {
    if (!units[i].isIn(firstCharacters)) {
      keep(units, i++, kept);
      continue;
    }
    const auto phrase = std::find_if(phrases.begin(), phrases.end(),
                                     [&](const CleanupUnits& p) { return matchesAt(units, i, p); });
    if (phrase == phrases.end()) {
      keep(units, i++, kept);
      continue;
    }
    ++removed;
    const std::size_t end = i + phrase->size();
    const std::size_t next = firstVisibleFrom(units, end);
    // A comma after the phrase goes with it, and so does the white space before that comma.
    i = next < units.size() && isUnprotectedComma(units[next]) ? next + 1 : end;
  }
  units.erase(units.begin() + static_cast<std::ptrdiff_t>(kept), units.end());
  return removed;
}

bool unprotectedIn(const CleanupUnit* unit, std::u32string_view set) {
  return unit && !unit->isProtected() && unit->isIn(set);
}

// Takes the units' content: they are moved into the result.
CleanupUnits normalizePunctuation(CleanupUnits& units, VoiceLanguage language) {
  const bool japanese = language == VoiceLanguage::japanese;
  const bool english = language == VoiceLanguage::english;
  CleanupUnits out = CleanupUnitBuffers::take();
  out.reserve(units.size() + units.size() / 8);
  for (std::size_t k = 0; k < units.size(); ++k) {
    CleanupUnit& unit = units[k];
    const CleanupUnit* next = k + 1 < units.size() ? &units[k + 1] : nullptr;
    if (unit.isProtected() || unit.hasVisibleContent()) {
      // "hello,world" becomes "hello, world"; a protected 3.14 keeps its point.
      const bool spaceAfter = english && !unit.isProtected() && unit.isIn(sets::englishSpacingMarks) && next &&
                              !next->isProtected() && next->hasVisibleContent() && next->beginsWord();
      out.push_back(std::move(unit));
      if (spaceAfter) out.push_back(space());
      continue;
    }
    const CleanupUnit* previous = out.empty() ? nullptr : &out.back();
    const bool drop = unprotectedIn(next, sets::closingMarks) || unprotectedIn(previous, sets::openingBrackets) ||
                      (japanese && (unprotectedIn(previous, sets::japaneseSpacingMarks) ||
                                    unprotectedIn(next, sets::japaneseSpacingMarks) ||
                                    (previous && next && previous->isJapaneseText() && next->isJapaneseText())));
    if (!drop) out.push_back(std::move(unit));
  }
  normalizeWhitespaceAndControls(out);
  return out;
}

void capitalizeEnglishSentenceStarts(CleanupUnits& units) {
  bool sentenceStart = true;
  for (auto& unit : units) {
    if (unit.isIn(sets::englishSentenceEnds)) {
      sentenceStart = true;
    } else if (unit.hasVisibleContent() && !unit.isIn(sets::openingBrackets)) {
      const char32_t c = unit.soleScalar();
      if (sentenceStart && !unit.isProtected() && c >= U'a' && c <= U'z')
        unit = CleanupUnit(std::string(1, static_cast<char>(c - 32)));
      if (unit.beginsWord()) sentenceStart = false;
    }
  }
}

CleanupUnits finishJapanese(CleanupUnits units) {
  units = canonicalizeJapanesePunctuation(std::move(units));
  units = demoteImplicitTerminalJapaneseExclamation(std::move(units));
  units = applyExplicitJapanesePunctuationCommands(std::move(units));
  return applyHighConfidenceJapaneseRepairs(std::move(units));
}

}  // namespace

VoiceCleanupEngine::Configuration::Configuration(std::int64_t maxInputScalars)
    : maxInputScalars_(std::clamp<std::int64_t>(maxInputScalars, 1, 100000)) {}

VoiceLanguage VoiceCleanupEngine::resolve(std::string_view text, VoiceLanguage language) {
  if (language != VoiceLanguage::automatic) return language;
  bool latin = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    if (isJapaneseScalar(c)) return VoiceLanguage::japanese;
    latin = latin || isLatinCleanupScalar(c);
  }
  return latin ? VoiceLanguage::english : VoiceLanguage::other;
}

VoiceCleanupResult VoiceCleanupEngine::process(std::string_view text, VoiceFidelityMode mode,
                                               VoiceLanguage language) const {
  const std::int64_t bound = configuration_.maxInputScalars();
  // The cut counts scalars, so it may split a character made of several.
  const std::string_view bounded = prefixScalars(text, static_cast<std::size_t>(bound));
  const bool truncated = bounded.size() < text.size();
  const VoiceLanguage resolved = resolve(bounded, language);
  if (mode == VoiceFidelityMode::raw) return {std::string(bounded), mode, resolved, truncated, 0};

  CleanupUnits units = makeUnits(bounded);
  normalizeWhitespaceAndControls(units);
  std::int64_t removed = 0;
  if (resolved == VoiceLanguage::english) removed = removeEnglishFillers(units, mode);
  if (resolved == VoiceLanguage::japanese) removed = removeJapaneseFillers(units, mode);
  normalizeWhitespaceAndControls(units);
  CleanupUnits spaced = normalizePunctuation(units, resolved);
  CleanupUnitBuffers::give(std::exchange(units, std::move(spaced)));
  if (resolved == VoiceLanguage::english && mode == VoiceFidelityMode::polished) {
    capitalizeEnglishSentenceStarts(units);
  } else if (resolved == VoiceLanguage::japanese) {
    units = finishJapanese(std::move(units));
  }
  VoiceCleanupResult result{textOf(units), mode, resolved, truncated, removed};
  CleanupUnitBuffers::give(std::move(units));
  return result;
}

std::string VoiceCleanupEngine::cleanup(std::string_view text, VoiceFidelityMode mode, VoiceLanguage language) const {
  return process(text, mode, language).text;
}

}  // namespace kiv
