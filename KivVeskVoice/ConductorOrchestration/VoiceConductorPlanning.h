#pragma once
// What the coordinator holds as its planner: one action of the catalog for a spoken command,
// or the reason there is none.
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlannerError.h"
#include "conductorcore/ConductorActionDefinition.h"

#include <string>
#include <vector>

namespace kiv {

using VoiceConductorPlanningResult = ConductorAsyncResult<ConductorActionCandidate, VoiceConductorPlannerError>;

class VoiceConductorPlanning {
 public:
  using Completion = ConductorAsyncCompletion<ConductorActionCandidate, VoiceConductorPlannerError>;

  virtual ~VoiceConductorPlanning() = default;

  // Returns at once. `completion` runs once on the main executor with a candidate that names an
  // action of `catalog`, the planner's error, or the cancellation; a cancelled planning never
  // yields a candidate.
  virtual ConductorCancellationHandle selectCandidate(std::string transcript, std::string localeIdentifier,
                                                      std::vector<ConductorActionDefinition> catalog,
                                                      Completion completion) = 0;
};

}  // namespace kiv
