#include "textcore/RewriteContentChecks.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace kiv::rewrite_content {
namespace {

// Fillers a rewrite may drop, tried in this order where the original and candidate part.
constexpr std::array<std::string_view, 12> kFillerDeletions = {
    "um", "uh", "erm", "hmm", "mmm", "えーと", "えっと", "あのー", "そのー", "ええと", "うーん", "んー"};

constexpr std::array<std::string_view, 5> kLatinFillerWords = {"um", "uh", "erm", "hmm", "mmm"};

const std::vector<ScalarList>& fillerDeletionScalars() {
  static const std::vector<ScalarList> fillers = [] {
    std::vector<ScalarList> out;
    for (auto filler : kFillerDeletions) out.push_back(semanticScalars(filler));
    return out;
  }();
  return fillers;
}

bool isLatinScalar(char32_t c) {
  return (c >= 0x41 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool isWordScalar(char32_t c) {
  return c == 0x27 || c == 0x2019 || safety_text::isLetterMarkOrNumber(c);
}

std::string scalarText(char32_t c) {
  std::string out;
  appendScalar(out, c);
  return out;
}

}  // namespace

ScalarList semanticScalars(std::string_view text) {
  ScalarList out;
  out.reserve(text.size());
  ScalarList lowered;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decodeScalar(text, pos);
    if (!safety_text::isLetterMarkOrNumber(c)) continue;
    lowered.clear();
    safety_text::appendLowercase(lowered, c);
    for (char32_t l : lowered) {
      if (safety_text::isLetterMarkOrNumber(l)) out.push_back(l);
    }
  }
  return out;
}

bool hasNoIntroducedSemanticScalars(const ScalarList& candidate, const ScalarList& original) {
  std::unordered_map<char32_t, std::int64_t> counts;
  for (char32_t c : original) ++counts[c];
  for (char32_t c : candidate) {
    auto it = counts.find(c);
    if (it == counts.end() || it->second == 0) return false;
    --it->second;
  }
  return true;
}

std::optional<std::string> firstDisallowedSemanticDeletion(const ScalarList& original,
                                                           const ScalarList& candidate) {
  const auto& fillers = fillerDeletionScalars();
  std::size_t i = 0, j = 0;
  std::optional<std::size_t> lastSkip;
  while (j < original.size()) {
    if (i < candidate.size() && original[j] == candidate[i]) {
      ++i;
      ++j;
      continue;
    }
    auto filler = std::find_if(fillers.begin(), fillers.end(), [&](const ScalarList& f) {
      return !f.empty() && original.size() - j >= f.size() &&
             std::equal(f.begin(), f.end(), original.begin() + static_cast<std::ptrdiff_t>(j));
    });
    if (filler == fillers.end()) return scalarText(original[j]);
    lastSkip = j;
    j += filler->size();
  }
  if (i == candidate.size()) return std::nullopt;
  // A filler skip took scalars the candidate still needed: the candidate kept part of a
  // filler and lost the rest. Name the start of that filler, which is what went missing;
  // without a skip, the candidate simply runs past the original.
  return scalarText(lastSkip ? original[*lastSkip] : candidate[i]);
}

std::vector<std::string> latinWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool hasLatin = false;
  auto close = [&] {
    if (!word.empty() && hasLatin) words.push_back(word);
    word.clear();
    hasLatin = false;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decodeScalar(text, pos);
    if (!isWordScalar(c)) {
      close();
      continue;
    }
    hasLatin = hasLatin || isLatinScalar(c);
    safety_text::appendLowercase(word, c);
  }
  close();
  return words;
}

std::unordered_map<std::string, std::int64_t> latinWordCounts(std::string_view text) {
  std::unordered_map<std::string, std::int64_t> counts;
  for (const auto& word : latinWords(text)) ++counts[safety_text::nfc(word)];
  return counts;
}

std::optional<std::string> firstIntroducedLatinWord(std::string_view original, std::string_view candidate) {
  auto counts = latinWordCounts(original);
  for (const auto& word : latinWords(candidate)) {
    auto it = counts.find(safety_text::nfc(word));
    if (it == counts.end() || it->second == 0) return word;
    --it->second;
  }
  return std::nullopt;
}

std::optional<std::string> firstRemovedNonFillerLatinWord(std::string_view original,
                                                          std::string_view candidate) {
  auto counts = latinWordCounts(candidate);
  for (const auto& word : latinWords(original)) {
    auto key = safety_text::nfc(word);
    auto it = counts.find(key);
    if (it != counts.end() && it->second >= 1) {
      --it->second;
      continue;
    }
    if (std::find(kLatinFillerWords.begin(), kLatinFillerWords.end(), key) != kLatinFillerWords.end()) continue;
    return word;
  }
  return std::nullopt;
}

std::map<char32_t, std::int64_t> restrictedScalarCounts(std::string_view text) {
  std::map<char32_t, std::int64_t> counts;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decodeScalar(text, pos);
    bool restricted = false;
    if (safety_text::inCategories(c, U_GC_P_MASK)) {
      restricted = !isAllowedFormattingPunctuation(c);
    } else if (safety_text::inCategories(c, U_GC_S_MASK)) {
      restricted = true;
    } else {
      restricted = c == 0x200C || c == 0x200D;
    }
    if (restricted) ++counts[c];
  }
  return counts;
}

bool isAllowedFormattingPunctuation(char32_t c) {
  switch (c) {
    case 0x21: case 0x22: case 0x27: case 0x28: case 0x29: case 0x2C: case 0x2D: case 0x2E:
    case 0x3A: case 0x3B: case 0x3F: case 0x5B: case 0x5D: case 0x7B: case 0x7D:
    case 0x2013: case 0x2014: case 0x2026: case 0x3001: case 0x3002: case 0x30FB:
    case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B:
    case 0xFF1F:
      return true;
    default:
      return (c >= 0x2018 && c <= 0x201F) || (c >= 0x3008 && c <= 0x3011) ||
             (c >= 0x3014 && c <= 0x301B);
  }
}

}  // namespace kiv::rewrite_content
