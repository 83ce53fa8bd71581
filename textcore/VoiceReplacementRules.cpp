#include <algorithm>
#include <unordered_set>

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"
#include "textcore/TextFolding.h"
#include "textcore/VoiceReplacementEngine.h"

namespace kiv {

namespace {

// Fixed bounds of one rule, whatever the configuration says.
constexpr std::size_t kMaximumSourceScalars = 256;
constexpr std::size_t kMaximumSourceUTF16Units = 512;
constexpr std::size_t kMaximumReplacementScalars = 4096;
constexpr std::size_t kMaximumReplacementUTF16Units = 8192;

constexpr std::string_view kSeparator = "=>";

std::int64_t clamped(std::int64_t value, std::int64_t upper) { return std::clamp<std::int64_t>(value, 1, upper); }

// Each check stops counting just past its bound, so an over-long side costs no more than that.
bool withinScalarsAndUnits(std::string_view s, std::size_t scalars, std::size_t units) {
  return safety_text::scalarCountUpTo(s, scalars) <= scalars && utf16Count(s) <= units;
}

// Only called once a side is within its scalar bound, so segmenting it whole is bounded too.
bool withinCharacters(GraphemeSegmenter& segmenter, std::string_view s, std::int64_t characters) {
  return static_cast<std::int64_t>(segmenter.boundaries(s).size()) - 1 <= characters;
}

}  // namespace

VoiceReplacementEngine::Configuration::Configuration(std::int64_t maximumRules, std::int64_t maximumSourceCharacters,
                                                     std::int64_t maximumReplacementCharacters,
                                                     std::int64_t maximumInputCharacters,
                                                     std::int64_t maximumOutputCharacters,
                                                     std::int64_t maximumOutputScalars,
                                                     std::int64_t maximumOutputUTF16Units,
                                                     std::int64_t maximumRulesTextScalars)
    : maximumRules_(clamped(maximumRules, 100)),
      maximumSourceCharacters_(clamped(maximumSourceCharacters, 64)),
      maximumReplacementCharacters_(clamped(maximumReplacementCharacters, 512)),
      maximumInputCharacters_(clamped(maximumInputCharacters, 16000)),
      maximumOutputCharacters_(clamped(maximumOutputCharacters, 16000)),
      maximumOutputScalars_(clamped(maximumOutputScalars, 64000)),
      maximumOutputUTF16Units_(clamped(maximumOutputUTF16Units, 100000)),
      maximumRulesTextScalars_(clamped(maximumRulesTextScalars, 8192)) {}

VoiceReplacementRuleSet VoiceReplacementEngine::parseRules(std::string_view rulesText) const {
  const auto& config = configuration_;
  const auto textBound = static_cast<std::size_t>(config.maximumRulesTextScalars());
  if (safety_text::scalarCountUpTo(rulesText, textBound) > textBound) return {{}, 1};

  VoiceReplacementRuleSet set;
  std::unordered_set<std::string> seenKeys;
  GraphemeSegmenter segmenter;
  auto acceptLine = [&](std::string_view rawLine) {
    std::string_view line = safety_text::trimWhitespaceAndNewlines(rawLine);
    if (line.empty()) return;
    std::size_t separator = line.find(kSeparator);
    if (separator == std::string_view::npos) {
      ++set.invalidRuleCount;
      return;
    }
    std::string_view source = safety_text::trimWhitespaceAndNewlines(line.substr(0, separator));
    std::string_view replacement = safety_text::trimWhitespaceAndNewlines(line.substr(separator + kSeparator.size()));
    bool valid = !source.empty() && !replacement.empty() &&
                 withinScalarsAndUnits(source, kMaximumSourceScalars, kMaximumSourceUTF16Units) &&
                 withinScalarsAndUnits(replacement, kMaximumReplacementScalars, kMaximumReplacementUTF16Units) &&
                 withinCharacters(segmenter, source, config.maximumSourceCharacters()) &&
                 withinCharacters(segmenter, replacement, config.maximumReplacementCharacters()) &&
                 static_cast<std::int64_t>(set.rules.size()) < config.maximumRules();
    // Spoken sides that differ only in case, accents or width are one rule: the first wins.
    if (!valid || !seenKeys.insert(foldForComparison(source)).second) {
      ++set.invalidRuleCount;
      return;
    }
    set.rules.push_back({std::string(source), std::string(replacement)});
  };

  std::size_t lineStart = 0;
  for (std::size_t pos = 0; pos < rulesText.size();) {
    std::size_t scalarStart = pos;
    if (isNewlineScalar(decodeScalar(rulesText, pos))) {
      acceptLine(rulesText.substr(lineStart, scalarStart - lineStart));
      lineStart = pos;
    }
  }
  acceptLine(rulesText.substr(lineStart));
  return set;
}

}  // namespace kiv
