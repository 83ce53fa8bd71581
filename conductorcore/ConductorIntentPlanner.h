#pragma once
// The deterministic planner: does the whole transcript say one catalog alias? Whole-utterance
// matching only, after normalisation; no keyword spotting, fuzzy matching or scoring.
#include "conductorcore/ConductorActionDefinition.h"

#include <span>
#include <variant>

namespace kiv {

struct ConductorIntentPlannerResult {
  struct Candidate {
    ConductorActionCandidate candidate;
    friend bool operator==(const Candidate&, const Candidate&) = default;
  };
  struct Ambiguous {
    std::vector<std::string> actionIDs;  // each once, ascending by byte
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
  };
  struct NoMatch {
    friend bool operator==(const NoMatch&, const NoMatch&) = default;
  };
  struct RejectedInput {
    friend bool operator==(const RejectedInput&, const RejectedInput&) = default;
  };
  std::variant<Candidate, Ambiguous, NoMatch, RejectedInput> value;

  friend bool operator==(const ConductorIntentPlannerResult&, const ConductorIntentPlannerResult&) = default;
};

namespace ConductorIntentPlanner {

inline constexpr std::size_t maximumTranscriptScalars = 512;

ConductorIntentPlannerResult plan(std::string_view transcript, std::span<const ConductorActionDefinition> catalog);

}  // namespace ConductorIntentPlanner
}  // namespace kiv
