#pragma once
// The check of a model's translation. A translation changes every word, so only what must
// survive any translation is checked: both lengths, a plausible length ratio, the protected
// tokens and the absence of invisible control characters.
#include "textcore/ProtectedToken.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/RewriteSafetyViolation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiv {

// The same cases as a rewrite's, where a translation can have them.
struct TranslationSafetyViolation {
  // The source holds more tokens of this kind and value than the translation.
  using MissingProtectedToken = RewriteSafetyViolation::MissingProtectedToken;
  // The translation holds more tokens of this kind and value than the source.
  using IntroducedProtectedToken = RewriteSafetyViolation::IntroducedProtectedToken;
  using SourceTooLong = RewriteSafetyViolation::SourceTooLong;
  using CandidateTooLong = RewriteSafetyViolation::CandidateTooLong;
  // The source has visible content and the translation has none.
  using EmptyCandidate = RewriteSafetyViolation::EmptyCandidate;
  using LengthRatioOutOfBounds = RewriteSafetyViolation::LengthRatioOutOfBounds;
  // A control or format scalar other than tab and line feed.
  using UnsafeControlCharacter = RewriteSafetyViolation::UnsafeControlCharacter;

  using Case = std::variant<MissingProtectedToken, IntroducedProtectedToken, SourceTooLong, CandidateTooLong,
                            EmptyCandidate, LengthRatioOutOfBounds, UnsafeControlCharacter>;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  TranslationSafetyViolation(C&& value) : value(std::forward<C>(value)) {}  // NOLINT: any case converts

  Case value;

  friend bool operator==(const TranslationSafetyViolation&, const TranslationSafetyViolation&) = default;
};

// Every finding in the order found, repeats kept; accepted exactly when there is none.
struct TranslationSafetyDecision {
  std::vector<TranslationSafetyViolation> violations;

  bool isAccepted() const { return violations.empty(); }
  friend bool operator==(const TranslationSafetyDecision&, const TranslationSafetyDecision&) = default;
};

class TranslationSafetyPolicy {
 public:
  // Clamps every field into its range when made; an infinite or NaN ratio becomes its
  // fallback (0.08 and 5).
  class Configuration {
   public:
    Configuration(std::int64_t maxSourceScalars, std::int64_t maxCandidateScalars, double minimumLengthRatio,
                  double maximumLengthRatio);

    // Longest source accepted, in scalars (1...100000).
    std::int64_t maxSourceScalars() const { return maxSourceScalars_; }
    // Longest translation accepted, in scalars (1...100000).
    std::int64_t maxCandidateScalars() const { return maxCandidateScalars_; }
    // Accepted range of translation length over source length (0.01...1 and 1...10).
    double minimumLengthRatio() const { return minimumLengthRatio_; }
    double maximumLengthRatio() const { return maximumLengthRatio_; }

    friend bool operator==(const Configuration&, const Configuration&) = default;

   private:
    std::int64_t maxSourceScalars_;
    std::int64_t maxCandidateScalars_;
    double minimumLengthRatio_;
    double maximumLengthRatio_;
  };

  explicit TranslationSafetyPolicy(Configuration configuration);

  const Configuration& configuration() const { return configuration_; }
  // Used only to find protected tokens; it scans as far as the longer of the two bounds, so
  // the whole of any text that passes the length checks.
  const RewriteSafetyPolicy& tokenPolicy() const { return tokenPolicy_; }

  // Every violation found, in the order of the checks. Never fails.
  TranslationSafetyDecision evaluate(std::string_view original, std::string_view candidate) const;

 private:
  Configuration configuration_;
  RewriteSafetyPolicy tokenPolicy_;
};

}  // namespace kiv
