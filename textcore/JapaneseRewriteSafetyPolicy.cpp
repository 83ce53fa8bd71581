#include "textcore/JapaneseRewriteSafetyPolicy.h"

#include "common/TextUnits.h"
#include "textcore/JapaneseEndings.h"
#include "textcore/ProtectedTokenCounts.h"
#include "textcore/SafetyText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace kiv {
namespace {

using JapaneseViolation = RewriteSafetyViolation;
using JapaneseViolations = std::vector<RewriteSafetyViolation>;

enum class SpeechAct { declarative, question, exclamation, unknown };

// Words whose loss or addition flips or narrows what was said.
constexpr std::array<std::string_view, 13> kCriticalMarkers = {
    "ない", "ません", "ぬ", "ず", "禁止", "不可", "不要", "必須", "必ず", "だけ", "以外", "以上", "以下"};

// Only the full-width marks split a text into sentences here; ASCII marks inside a sentence
// (decimal points, abbreviations) do not.
bool isSentenceTerminator(char32_t c) { return c == U'。' || c == U'！' || c == U'？'; }

// Closing brackets dropped from a sentence's end before its final mark is read.
bool isSentenceClosingBracket(char32_t c) {
  return c == U'」' || c == U'』' || c == U'）' || c == U')' || c == U'】' || c == U']';
}

// Brackets that carry no speech of their own.
bool isSpeechlessBracket(char32_t c) {
  switch (c) {
    case U'「': case U'」': case U'『': case U'』': case U'（': case U'）':
    case U'(': case U')': case U'【': case U'】': case U'[': case U']':
      return true;
    default:
      return false;
  }
}

bool isJapaneseRewriteScalar(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9D);
}

// Content characters: everything Japanese but hiragana.
bool isAnchorScalar(char32_t c) { return isJapaneseRewriteScalar(c) && !(c >= 0x3040 && c <= 0x309F); }

// The last scalar of `text`, and where it starts.
char32_t lastScalar(std::string_view text, std::size_t& start) {
  start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return decodeScalar(text, pos);
}

// True when the last character of `text` is a single scalar for which `test` holds; sets
// `start` to where that character begins.
template <class Test>
bool lastCharacterIs(std::string_view text, Test&& test, std::size_t& start) {
  if (text.empty()) return false;
  if (!test(lastScalar(text, start))) return false;
  if (start == 0) return true;
  std::size_t before;
  return !safety_text::joinsNext(lastScalar(text.substr(0, start), before));
}

// Character-wise suffix test: the ending must start on a character boundary of `text`.
bool endsWithWord(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size() || !text.ends_with(ending)) return false;
  const std::size_t at = text.size() - ending.size();
  if (at == 0) return true;
  std::size_t before;
  return !safety_text::joinsNext(lastScalar(text.substr(0, at), before));
}

template <std::size_t N>
bool endsWithAny(std::string_view text, const std::array<std::string_view, N>& endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return endsWithWord(text, e); });
}

SpeechAct speechAct(std::string_view sentence) {
  std::string_view text = safety_text::trimWhitespaceAndNewlines(sentence);
  std::size_t start = 0;
  while (lastCharacterIs(text, isSentenceClosingBracket, start)) {
    text = safety_text::trimWhitespaceAndNewlines(text.substr(0, start));
  }
  if (text.empty()) return SpeechAct::unknown;
  if (lastCharacterIs(text, [](char32_t c) { return c == U'？' || c == U'?'; }, start)) return SpeechAct::question;
  if (lastCharacterIs(text, [](char32_t c) { return c == U'！' || c == U'!'; }, start)) return SpeechAct::exclamation;
  if (lastCharacterIs(text, [](char32_t c) { return c == U'。' || c == U'.'; }, start)) {
    text = safety_text::trimWhitespaceAndNewlines(text.substr(0, start));
    return endsWithAny(text, japanese_endings::questionEndings) ? SpeechAct::question : SpeechAct::declarative;
  }
  if (endsWithAny(text, japanese_endings::questionEndings)) return SpeechAct::question;
  if (endsWithAny(text, japanese_endings::declarativeEndings)) return SpeechAct::declarative;
  return SpeechAct::unknown;
}

bool hasSpeechContent(std::string_view sentence) {
  for (std::size_t pos = 0; pos < sentence.size();) {
    const char32_t c = decodeScalar(sentence, pos);
    if (!safety_text::hasWhiteSpaceProperty(c) && !isSpeechlessBracket(c)) return true;
  }
  return false;
}

std::vector<SpeechAct> speechActs(std::string_view text) {
  std::vector<SpeechAct> acts;
  auto close = [&](std::string_view sentence) {
    if (hasSpeechContent(sentence)) acts.push_back(speechAct(sentence));
  };
  std::size_t sentenceStart = 0;
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    const bool prepended = safety_text::joinsNext(previous);
    previous = c;
    if (!isSentenceTerminator(c) || prepended) continue;
    // A terminator that a following mark joins is not the terminator character.
    std::size_t next = pos;
    if (pos < text.size() && safety_text::joinsPrevious(decodeScalar(text, next))) continue;
    close(text.substr(sentenceStart, pos - sentenceStart));
    sentenceStart = pos;
  }
  if (sentenceStart < text.size()) close(text.substr(sentenceStart));
  return acts;
}

// Whether the rewrite changed what a sentence does: a statement or question turned into
// something else it can be told apart from, or an exclamation lost. An unknown original act
// constrains nothing, and a known act may fade to unknown.
bool changed(SpeechAct original, SpeechAct candidate) {
  switch (original) {
    case SpeechAct::declarative:
      return candidate == SpeechAct::question || candidate == SpeechAct::exclamation;
    case SpeechAct::question:
      return candidate == SpeechAct::declarative || candidate == SpeechAct::exclamation;
    case SpeechAct::exclamation:
      return candidate != SpeechAct::exclamation;
    case SpeechAct::unknown:
      return false;
  }
  return false;
}

bool containsTerminator(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (isSentenceTerminator(decodeScalar(text, pos))) return true;
  }
  return false;
}

bool changesKnownSpeechAct(std::string_view original, std::string_view candidate) {
  const auto before = speechActs(original);
  const auto after = speechActs(candidate);
  if (before.size() == after.size() && !before.empty()) {
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (changed(before[i], after[i])) return true;
    }
    return false;
  }
  if (before.size() != after.size()) {
    // Once the original marks its sentences, the rewrite must keep their number; an
    // unterminated utterance may be split, but not into questions or exclamations.
    if (containsTerminator(original)) return true;
    if (std::any_of(after.begin(), after.end(),
                    [](SpeechAct a) { return a == SpeechAct::question || a == SpeechAct::exclamation; })) {
      return true;
    }
  }
  return changed(speechAct(original), speechAct(candidate));
}

// The content characters in order, each followed by U+0000 (which no element holds), so that
// two lists are equal exactly when their flat forms are.
std::u32string contentAnchors(std::string_view text) {
  std::u32string anchors;
  anchors.reserve(text.size() / 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    if (isAnchorScalar(c)) {
      anchors.push_back(c);
    } else if (c < 0x2E80 && safety_text::inCategories(c, U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LM_MASK |
                                                               U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) {
      safety_text::appendLowercase(anchors, c);
    } else {
      continue;
    }
    anchors.push_back(U'\0');
  }
  return anchors;
}

// Non-overlapping occurrences, left to right.
std::int64_t occurrences(std::string_view text, std::string_view word) {
  std::int64_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

std::unordered_map<char32_t, std::int64_t> japaneseScalarCounts(std::string_view text, std::int64_t& total) {
  std::unordered_map<char32_t, std::int64_t> counts;
  total = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    if (!isJapaneseRewriteScalar(c)) continue;
    ++counts[c];
    ++total;
  }
  return counts;
}

double japaneseScalarOverlap(std::string_view original, std::string_view candidate) {
  std::int64_t originalTotal = 0, candidateTotal = 0;
  const auto before = japaneseScalarCounts(original, originalTotal);
  const auto after = japaneseScalarCounts(candidate, candidateTotal);
  if (originalTotal == 0) return candidateTotal == 0 ? 1.0 : 0.0;
  std::int64_t shared = 0;
  for (const auto& [c, n] : before) {
    auto it = after.find(c);
    if (it != after.end()) shared += std::min(n, it->second);
  }
  return static_cast<double>(shared) / static_cast<double>(originalTotal);
}

std::unordered_map<char32_t, std::int64_t> symbolCounts(std::string_view text) {
  std::unordered_map<char32_t, std::int64_t> counts;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    if (safety_text::inCategories(c, U_GC_S_MASK)) ++counts[c];
  }
  return counts;
}

bool hasUnsafeRewriteControl(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    if (c == 0x09 || c == 0x0A) continue;
    if (safety_text::inCategories(c, U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK)) {
      return true;
    }
  }
  return false;
}

// The form steps on content compare: canonical composition, and one spelling of "この度".
std::string normalizedForComparison(std::string_view text) {
  std::string composed = safety_text::nfc(text);
  constexpr std::string_view kanji = "この度", kana = "このたび";
  std::string out;
  out.reserve(composed.size());
  std::size_t from = 0;
  for (std::size_t at = composed.find(kanji); at != std::string::npos; at = composed.find(kanji, from)) {
    out.append(composed, from, at - from);
    out += kana;
    from = at + kanji.size();
  }
  out.append(composed, from);
  return out;
}

double ratioOr(double value, double low, double high, double fallback) {
  return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

}  // namespace

JapaneseRewriteSafetyPolicy::Configuration::Configuration(std::int64_t maxInputScalars, double minimumRetentionRatio,
                                                          double maximumExpansionRatio,
                                                          std::int64_t maximumAbsoluteExpansionScalars,
                                                          double minimumJapaneseScalarOverlap)
    : maxInputScalars_(std::clamp<std::int64_t>(maxInputScalars, 1, 100000)),
      minimumRetentionRatio_(ratioOr(minimumRetentionRatio, 0.0, 1.0, 0.5)),
      maximumExpansionRatio_(ratioOr(maximumExpansionRatio, 1.0, 4.0, 1.35)),
      maximumAbsoluteExpansionScalars_(std::clamp<std::int64_t>(maximumAbsoluteExpansionScalars, 0, 1024)),
      minimumJapaneseScalarOverlap_(ratioOr(minimumJapaneseScalarOverlap, 0.0, 1.0, 0.6)) {}

JapaneseRewriteSafetyPolicy::JapaneseRewriteSafetyPolicy(Configuration configuration)
    : configuration_(configuration),
      tokenPolicy_(RewriteSafetyPolicy::Configuration(configuration.maxInputScalars(), 0.2, 1.35, 12, 128)) {}

RewriteSafetyDecision JapaneseRewriteSafetyPolicy::evaluate(std::string_view original,
                                                            std::string_view candidate) const {
  const Configuration& c = configuration_;
  JapaneseViolations list;

  const auto limit = static_cast<std::size_t>(c.maxInputScalars());
  const std::size_t u = safety_text::scalarCountUpTo(original, limit);
  const std::size_t w = safety_text::scalarCountUpTo(candidate, limit);
  if (u > limit) list.push_back(JapaneseViolation::SourceTooLong{});
  if (w > limit) list.push_back(JapaneseViolation::CandidateTooLong{});
  if (!list.empty()) return RewriteSafetyDecision{std::move(list)};

  const bool originalEmpty = safety_text::trimWhitespaceAndNewlines(original).empty();
  const bool candidateEmpty = safety_text::trimWhitespaceAndNewlines(candidate).empty();
  if (!originalEmpty && candidateEmpty) {
    list.push_back(JapaneseViolation::EmptyCandidate{});
    list.push_back(JapaneseViolation::RemovedAllContent{});
  } else if (originalEmpty && !candidateEmpty) {
    list.push_back(JapaneseViolation::IntroducedText{safety_text::excerpt(candidate)});
  }

  const auto original64 = static_cast<std::int64_t>(u), candidate64 = static_cast<std::int64_t>(w);
  const auto allowance = c.maximumAbsoluteExpansionScalars();
  if (original64 == 0) {
    if (candidate64 > allowance) list.push_back(JapaneseViolation::LengthRatioOutOfBounds{});
  } else {
    const auto upper = std::max(original64 + allowance,
                                static_cast<std::int64_t>(std::ceil(static_cast<double>(u) * c.maximumExpansionRatio())));
    const auto lower = static_cast<std::int64_t>(std::floor(static_cast<double>(u) * c.minimumRetentionRatio()));
    if (candidate64 > upper || candidate64 < lower) list.push_back(JapaneseViolation::LengthRatioOutOfBounds{});
  }

  token_counts::appendViolations(tokenPolicy_.protectedTokens(original), tokenPolicy_.protectedTokens(candidate), list);

  const std::string before = normalizedForComparison(original);
  const std::string after = normalizedForComparison(candidate);

  if (contentAnchors(before) != contentAnchors(after)) {
    list.push_back(JapaneseViolation::IntroducedText{safety_text::excerpt(candidate)});
  }

  for (std::string_view marker : kCriticalMarkers) {
    const auto was = occurrences(before, marker), is = occurrences(after, marker);
    if (is < was) list.push_back(JapaneseViolation::RemovedText{std::string(marker)});
    if (is > was) list.push_back(JapaneseViolation::IntroducedText{std::string(marker)});
  }

  if (japaneseScalarOverlap(before, after) < c.minimumJapaneseScalarOverlap()) {
    list.push_back(JapaneseViolation::IntroducedText{safety_text::excerpt(candidate)});
  }

  if (changesKnownSpeechAct(before, after)) list.push_back(JapaneseViolation::ChangedSpeechAct{});

  if (symbolCounts(original) != symbolCounts(candidate)) {
    list.push_back(JapaneseViolation::IntroducedSymbol{"symbol set changed"});
  }

  if (hasUnsafeRewriteControl(candidate)) list.push_back(JapaneseViolation::UnsafeControlCharacter{});

  return RewriteSafetyDecision{firstOccurrences(list)};
}

bool JapaneseRewriteSafetyPolicy::isSafeRewrite(std::string_view original, std::string_view candidate) const {
  return evaluate(original, candidate).isAccepted();
}

}  // namespace kiv
