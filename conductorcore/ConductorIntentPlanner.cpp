#include "conductorcore/ConductorIntentPlanner.h"

#include "common/TextUnits.h"
#include "conductorcore/ConductorIntentNormalizer.h"
#include "conductorcore/ConductorValidation.h"

#include <algorithm>

namespace kiv::ConductorIntentPlanner {

ConductorIntentPlannerResult plan(std::string_view transcript, std::span<const ConductorActionDefinition> catalog) {
  using R = ConductorIntentPlannerResult;
  // Counted before anything else, untrimmed; an unsafe scalar anywhere (ends included) refuses.
  if (!isValidUtf8(transcript) || scalarCount(transcript) > maximumTranscriptScalars) return {R::RejectedInput{}};
  if (ConductorValidation::containsUnsafeScalar(transcript)) return {R::RejectedInput{}};
  std::string spoken = ConductorIntentNormalizer::normalize(transcript);
  if (spoken.empty()) return {R::NoMatch{}};

  std::vector<std::string> matched;
  for (const auto& definition : catalog) {
    bool matches = std::any_of(definition.aliases().begin(), definition.aliases().end(), [&](const std::string& alias) {
      return ConductorIntentNormalizer::normalize(alias) == spoken;
    });
    if (matches) matched.push_back(definition.id());
  }
  // std::string compares by unsigned byte, which for ASCII identifiers is code order.
  std::sort(matched.begin(), matched.end());
  matched.erase(std::unique(matched.begin(), matched.end()), matched.end());

  if (matched.empty()) return {R::NoMatch{}};
  if (matched.size() == 1)
    return {R::Candidate{ConductorActionCandidate{std::move(matched.front()), ConductorPlannerSource::deterministic}}};
  return {R::Ambiguous{std::move(matched)}};
}

}  // namespace kiv::ConductorIntentPlanner
