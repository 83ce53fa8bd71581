#pragma once
// The user's own replacement rules ("spoken => written", one a line) and the engine that
// applies them to a transcript. Pure values: no state survives a call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct VoiceReplacementRule {
  std::string source;       // the spoken side, trimmed, as the user wrote it
  std::string replacement;  // the written side, trimmed, as the user wrote it
  friend bool operator==(const VoiceReplacementRule&, const VoiceReplacementRule&) = default;
};

struct VoiceReplacementRuleSet {
  std::vector<VoiceReplacementRule> rules;  // accepted rules, in line order
  // Non-blank lines that were not accepted, or 1 when the whole text was refused.
  std::int64_t invalidRuleCount = 0;
  friend bool operator==(const VoiceReplacementRuleSet&, const VoiceReplacementRuleSet&) = default;
};

struct VoiceReplacementResult {
  std::string text;  // the input unchanged when nothing was applied or the rewrite was refused
  std::int64_t appliedCount = 0;
  std::int64_t invalidRuleCount = 0;
  bool wasRejectedForOutputLimit = false;
  friend bool operator==(const VoiceReplacementResult&, const VoiceReplacementResult&) = default;
};

class VoiceReplacementEngine {
 public:
  // Every field is clamped into its range when made. "Characters" are grapheme clusters.
  class Configuration {
   public:
    Configuration(std::int64_t maximumRules, std::int64_t maximumSourceCharacters,
                  std::int64_t maximumReplacementCharacters, std::int64_t maximumInputCharacters,
                  std::int64_t maximumOutputCharacters, std::int64_t maximumOutputScalars,
                  std::int64_t maximumOutputUTF16Units, std::int64_t maximumRulesTextScalars);

    std::int64_t maximumRules() const { return maximumRules_; }                                  // 1...100
    std::int64_t maximumSourceCharacters() const { return maximumSourceCharacters_; }            // 1...64
    std::int64_t maximumReplacementCharacters() const { return maximumReplacementCharacters_; }  // 1...512
    std::int64_t maximumInputCharacters() const { return maximumInputCharacters_; }              // 1...16000
    std::int64_t maximumOutputCharacters() const { return maximumOutputCharacters_; }            // 1...16000
    std::int64_t maximumOutputScalars() const { return maximumOutputScalars_; }                  // 1...64000
    std::int64_t maximumOutputUTF16Units() const { return maximumOutputUTF16Units_; }            // 1...100000
    std::int64_t maximumRulesTextScalars() const { return maximumRulesTextScalars_; }            // 1...8192

    friend bool operator==(const Configuration&, const Configuration&) = default;

   private:
    std::int64_t maximumRules_;
    std::int64_t maximumSourceCharacters_;
    std::int64_t maximumReplacementCharacters_;
    std::int64_t maximumInputCharacters_;
    std::int64_t maximumOutputCharacters_;
    std::int64_t maximumOutputScalars_;
    std::int64_t maximumOutputUTF16Units_;
    std::int64_t maximumRulesTextScalars_;
  };

  explicit VoiceReplacementEngine(Configuration configuration) : configuration_(configuration) {}

  const Configuration& configuration() const { return configuration_; }

  // Reads one rule a line. Never fails: lines it cannot accept are counted.
  VoiceReplacementRuleSet parseRules(std::string_view rulesText) const;

  // Rewrites the transcript with the rules; never changes protected tokens and never returns
  // a partial rewrite.
  VoiceReplacementResult apply(std::string_view transcript, const VoiceReplacementRuleSet& ruleSet) const;
  VoiceReplacementResult apply(std::string_view transcript, std::string_view rulesText) const;

  // What matching cost one apply(), for tests that bound it: the characters the rule search
  // stepped over plus the candidate matches it checked.
  struct Work {
    std::int64_t matchingSteps = 0;
  };
  VoiceReplacementResult apply(std::string_view transcript, const VoiceReplacementRuleSet& ruleSet, Work* work) const;

 private:
  Configuration configuration_;
};

}  // namespace kiv
