#pragma once
// What the text pipeline did to the last result: how many protected tokens it kept, how many
// replacements it made or refused, whether the replacement output hit its bound, and what
// became of a model rewrite.
namespace kiv {

enum class VoiceMeaningLockAIDecision { notUsed, accepted, rejected };

struct VoiceMeaningLockReport {
  int protectedTokenCount = 0;
  int replacementCount = 0;
  int invalidReplacementRuleCount = 0;
  bool wasRejectedForOutputLimit = false;
  VoiceMeaningLockAIDecision aiDecision = VoiceMeaningLockAIDecision::notUsed;

  friend bool operator==(const VoiceMeaningLockReport&, const VoiceMeaningLockReport&) = default;
};

}  // namespace kiv
