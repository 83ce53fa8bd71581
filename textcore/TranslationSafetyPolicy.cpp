#include "textcore/TranslationSafetyPolicy.h"

#include "common/TextUnits.h"
#include "textcore/ProtectedTokenCounts.h"
#include "textcore/SafetyText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

using TranslationViolation = TranslationSafetyViolation;

// Builds a payload-free case in place: moving a finished violation into the list makes GCC 12 warn about
// the payloads of the cases it does not hold.
template <class Case>
void add(std::vector<TranslationSafetyViolation>& list) {
  list.emplace_back(std::in_place_type<Case>);
}

double translationRatioOr(double value, double low, double high, double fallback) {
  return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// Every control and format scalar but tab and line feed: a carriage return, U+0085, the
// joiners and U+FEFF included.
bool hasUnsafeTranslationControl(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeScalar(text, pos);
    if (c == 0x09 || c == 0x0A) continue;
    if (safety_text::inCategories(c, U_GC_CC_MASK | U_GC_CF_MASK)) return true;
  }
  return false;
}

}  // namespace

TranslationSafetyPolicy::Configuration::Configuration(std::int64_t maxSourceScalars, std::int64_t maxCandidateScalars,
                                                      double minimumLengthRatio, double maximumLengthRatio)
    : maxSourceScalars_(std::clamp<std::int64_t>(maxSourceScalars, 1, 100000)),
      maxCandidateScalars_(std::clamp<std::int64_t>(maxCandidateScalars, 1, 100000)),
      minimumLengthRatio_(translationRatioOr(minimumLengthRatio, 0.01, 1.0, 0.08)),
      maximumLengthRatio_(translationRatioOr(maximumLengthRatio, 1.0, 10.0, 5.0)) {}

TranslationSafetyPolicy::TranslationSafetyPolicy(Configuration configuration)
    : configuration_(configuration),
      tokenPolicy_(RewriteSafetyPolicy::Configuration(
          std::max(configuration.maxSourceScalars(), configuration.maxCandidateScalars()), 0.2, 1.35, 12, 128)) {}

TranslationSafetyDecision TranslationSafetyPolicy::evaluate(std::string_view original,
                                                            std::string_view candidate) const {
  const Configuration& c = configuration_;
  std::vector<TranslationSafetyViolation> list;

  const auto s = static_cast<std::int64_t>(scalarCount(original));
  const auto k = static_cast<std::int64_t>(scalarCount(candidate));
  if (s > c.maxSourceScalars()) add<TranslationViolation::SourceTooLong>(list);
  if (k > c.maxCandidateScalars()) add<TranslationViolation::CandidateTooLong>(list);
  if (!list.empty()) return TranslationSafetyDecision{std::move(list)};

  if (!safety_text::trimWhitespaceAndNewlines(original).empty() &&
      safety_text::trimWhitespaceAndNewlines(candidate).empty()) {
    add<TranslationViolation::EmptyCandidate>(list);
  }

  if (s >= 1) {
    const double r = static_cast<double>(k) / static_cast<double>(s);
    if (!(std::isfinite(r) && c.minimumLengthRatio() <= r && r <= c.maximumLengthRatio())) {
      add<TranslationViolation::LengthRatioOutOfBounds>(list);
    }
  }

  token_counts::appendViolations(tokenPolicy_.protectedTokens(original), tokenPolicy_.protectedTokens(candidate), list);

  if (hasUnsafeTranslationControl(candidate)) add<TranslationViolation::UnsafeControlCharacter>(list);

  return TranslationSafetyDecision{std::move(list)};
}

}  // namespace kiv
