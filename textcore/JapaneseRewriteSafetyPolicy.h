#pragma once
// The check of a model's rewrite of a Japanese transcript. A rewrite may fix punctuation,
// particles and other kana, but must keep the content characters (kanji, katakana, Latin
// letters, digits) in order, the critical words (negations, limits), most of the Japanese
// characters, each sentence's speech act, the symbols and the protected tokens.
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/RewriteSafetyViolation.h"

#include <cstdint>
#include <string_view>

namespace kiv {

class JapaneseRewriteSafetyPolicy {
 public:
  // Clamps every field into its range when made; an infinite or NaN ratio becomes its
  // fallback (0.5, 1.35 and 0.6).
  class Configuration {
   public:
    Configuration(std::int64_t maxInputScalars, double minimumRetentionRatio, double maximumExpansionRatio,
                  std::int64_t maximumAbsoluteExpansionScalars, double minimumJapaneseScalarOverlap);

    // Longest original and candidate accepted, in scalars (1...100000).
    std::int64_t maxInputScalars() const { return maxInputScalars_; }
    // Share of the original's scalars the candidate must keep (0...1).
    double minimumRetentionRatio() const { return minimumRetentionRatio_; }
    // Multiple of the original's scalars the candidate may grow to (1...4).
    double maximumExpansionRatio() const { return maximumExpansionRatio_; }
    // Growth in scalars that is always allowed (0...1024).
    std::int64_t maximumAbsoluteExpansionScalars() const { return maximumAbsoluteExpansionScalars_; }
    // Share of the original's Japanese scalars the candidate must hold again (0...1).
    double minimumJapaneseScalarOverlap() const { return minimumJapaneseScalarOverlap_; }

    friend bool operator==(const Configuration&, const Configuration&) = default;

   private:
    std::int64_t maxInputScalars_;
    double minimumRetentionRatio_;
    double maximumExpansionRatio_;
    std::int64_t maximumAbsoluteExpansionScalars_;
    double minimumJapaneseScalarOverlap_;
  };

  explicit JapaneseRewriteSafetyPolicy(Configuration configuration);

  const Configuration& configuration() const { return configuration_; }
  // Used only to find protected tokens; its scan bound is this policy's input bound.
  const RewriteSafetyPolicy& tokenPolicy() const { return tokenPolicy_; }

  // Every violation found, each once, in the order of the checks. Never fails.
  RewriteSafetyDecision evaluate(std::string_view original, std::string_view candidate) const;
  bool isSafeRewrite(std::string_view original, std::string_view candidate) const;

 private:
  Configuration configuration_;
  RewriteSafetyPolicy tokenPolicy_;
};

}  // namespace kiv
