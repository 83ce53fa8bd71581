#pragma once
// What a check of a model's rewrite can find wrong, and the decision that lists every finding.
// Shared by the general and the Japanese rewrite checks; the caller accepts a rewrite exactly
// when the list is empty.
#include "textcore/ProtectedToken.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiv {

struct RewriteSafetyViolation {
  // The original holds more tokens of this kind and value than the candidate.
  struct MissingProtectedToken {
    ProtectedTokenKind kind = ProtectedTokenKind::url;
    std::string value;
    friend bool operator==(const MissingProtectedToken&, const MissingProtectedToken&) = default;
  };
  // The candidate holds more tokens of this kind and value than the original.
  struct IntroducedProtectedToken {
    ProtectedTokenKind kind = ProtectedTokenKind::url;
    std::string value;
    friend bool operator==(const IntroducedProtectedToken&, const IntroducedProtectedToken&) = default;
  };
  // Content the candidate adds: a word, or the candidate's first 64 characters.
  struct IntroducedText {
    std::string text;
    friend bool operator==(const IntroducedText&, const IntroducedText&) = default;
  };
  // Content the candidate drops: a word or one scalar.
  struct RemovedText {
    std::string text;
    friend bool operator==(const RemovedText&, const RemovedText&) = default;
  };
  // One restricted scalar of the original that the candidate lost.
  struct MissingSymbol {
    std::string text;
    friend bool operator==(const MissingSymbol&, const MissingSymbol&) = default;
  };
  // A punctuation mark, symbol or joiner the original does not supply.
  struct IntroducedSymbol {
    std::string text;
    friend bool operator==(const IntroducedSymbol&, const IntroducedSymbol&) = default;
  };
  struct NonFiniteConfidence {
    friend bool operator==(const NonFiniteConfidence&, const NonFiniteConfidence&) = default;
  };
  struct ConfidenceOutOfRange {
    friend bool operator==(const ConfidenceOutOfRange&, const ConfidenceOutOfRange&) = default;
  };
  struct SourceTooLong {
    friend bool operator==(const SourceTooLong&, const SourceTooLong&) = default;
  };
  struct CandidateTooLong {
    friend bool operator==(const CandidateTooLong&, const CandidateTooLong&) = default;
  };
  struct EmptyCandidate {
    friend bool operator==(const EmptyCandidate&, const EmptyCandidate&) = default;
  };
  struct RemovedAllContent {
    friend bool operator==(const RemovedAllContent&, const RemovedAllContent&) = default;
  };
  struct LengthRatioOutOfBounds {
    friend bool operator==(const LengthRatioOutOfBounds&, const LengthRatioOutOfBounds&) = default;
  };
  struct ReorderedContent {
    friend bool operator==(const ReorderedContent&, const ReorderedContent&) = default;
  };
  struct UnsafeControlCharacter {
    friend bool operator==(const UnsafeControlCharacter&, const UnsafeControlCharacter&) = default;
  };
  struct ChangedSpeechAct {
    friend bool operator==(const ChangedSpeechAct&, const ChangedSpeechAct&) = default;
  };

  using Case = std::variant<MissingProtectedToken, IntroducedProtectedToken, IntroducedText, RemovedText,
                            MissingSymbol, IntroducedSymbol, NonFiniteConfidence, ConfidenceOutOfRange,
                            SourceTooLong, CandidateTooLong, EmptyCandidate, RemovedAllContent,
                            LengthRatioOutOfBounds, ReorderedContent, UnsafeControlCharacter, ChangedSpeechAct>;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  RewriteSafetyViolation(C&& value) : value(std::forward<C>(value)) {}  // NOLINT: any case converts

  Case value;

  friend bool operator==(const RewriteSafetyViolation&, const RewriteSafetyViolation&) = default;
};

// Every finding in the order found; accepted exactly when there is none.
struct RewriteSafetyDecision {
  std::vector<RewriteSafetyViolation> violations;

  bool isAccepted() const { return violations.empty(); }
  friend bool operator==(const RewriteSafetyDecision&, const RewriteSafetyDecision&) = default;
};

// The first occurrence of each distinct violation, in list order, at most `limit` of them.
std::vector<RewriteSafetyViolation> firstOccurrences(const std::vector<RewriteSafetyViolation>& violations,
                                                     std::size_t limit = SIZE_MAX);

}  // namespace kiv

template <>
struct std::hash<kiv::RewriteSafetyViolation> {
  std::size_t operator()(const kiv::RewriteSafetyViolation& violation) const noexcept;
};
