#pragma once
// The stored usage totals and one finished dictation's contribution to them.
#include "common/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct VoiceUsageSnapshot {
  static constexpr std::int64_t kCurrentVersion = 1;
  static constexpr std::int64_t kMaximumCount = 9'000'000'000'000'000;
  static constexpr double kMaximumSeconds = 1e12;

  std::int64_t version = kCurrentVersion;
  std::int64_t completedDictations = 0;
  std::int64_t totalWords = 0;
  std::int64_t totalCharacters = 0;
  double estimatedSavedSeconds = 0;
  double totalWorkflowSeconds = 0;

  bool operator==(const VoiceUsageSnapshot&) const = default;

  // Version 1 with every member in range.
  bool isValid() const;

  // One JSON object, members in the order above, no white space. Not the canonical writer:
  // nothing hashes these bytes, and readers take the members in any order.
  std::string encoded() const;
  // Every member required, each of its exact JSON type: a count is an integer that fits in 64
  // bits (a fraction or a larger number is refused, not converted); the seconds are numbers.
  // Members not listed are ignored. Range checks are isValid()'s, not the decoder's.
  static std::optional<VoiceUsageSnapshot> decode(std::string_view json);
};

struct VoiceUsageSample {
  Uuid sessionID;
  std::int64_t wordCount = 0;
  std::int64_t characterCount = 0;
  double estimatedManualTypingSeconds = 0;
  double workflowSeconds = 0;

  bool operator==(const VoiceUsageSample&) const = default;
};

}  // namespace kiv
