#pragma once
// The policy value behind every protected-token scan and every check of a model's rewrite.
// One value carries one configuration; the operations live in separate sources by concern.
#include "textcore/ProtectedToken.h"
#include "textcore/RewriteSafetyViolation.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv {

class RewriteSafetyPolicy {
 public:
  // Clamps every field into its range when made, so no configuration is ever out of range;
  // a ratio that is infinite or NaN becomes its fallback instead.
  class Configuration {
   public:
    Configuration(std::int64_t maxInputScalars, double minimumRetentionRatio,
                  double maximumExpansionRatio, std::int64_t maximumAbsoluteExpansionScalars,
                  std::int64_t maxReportedViolations);

    // Longest original and longest candidate accepted, in scalars (1...100000); also the
    // bound of the protected-token scan.
    std::int64_t maxInputScalars() const { return maxInputScalars_; }
    // Share of the original's length the candidate must keep (0...1, fallback 0.2).
    double minimumRetentionRatio() const { return minimumRetentionRatio_; }
    // Multiple of the original's length the candidate may grow to (1...4, fallback 1.35).
    double maximumExpansionRatio() const { return maximumExpansionRatio_; }
    // Growth in scalars that is always allowed (0...1024).
    std::int64_t maximumAbsoluteExpansionScalars() const { return maximumAbsoluteExpansionScalars_; }
    // Most violations one decision lists (1...1024).
    std::int64_t maxReportedViolations() const { return maxReportedViolations_; }

    friend bool operator==(const Configuration&, const Configuration&) = default;

   private:
    std::int64_t maxInputScalars_;
    double minimumRetentionRatio_;
    double maximumExpansionRatio_;
    std::int64_t maximumAbsoluteExpansionScalars_;
    std::int64_t maxReportedViolations_;
  };

  explicit RewriteSafetyPolicy(Configuration configuration) : configuration_(configuration) {}

  const Configuration& configuration() const { return configuration_; }

  // The protected tokens of the first maxInputScalars scalars of `text`, in token order
  // (ascending offset, the longer first on equal offsets). Pure; never fails.
  std::vector<ProtectedToken> protectedTokens(std::string_view text) const;

  // Checks a model's rewrite of `original`: lengths, protected tokens, words and content in
  // order, symbols and control characters. Lists every violation found, each once, at most
  // maxReportedViolations of them; accepted when there is none. Never fails.
  RewriteSafetyDecision evaluate(std::string_view original, std::string_view candidate,
                                 double modelConfidence) const;
  bool isSafeRewrite(std::string_view original, std::string_view candidate, double modelConfidence) const;

 private:
  Configuration configuration_;
};

}  // namespace kiv
