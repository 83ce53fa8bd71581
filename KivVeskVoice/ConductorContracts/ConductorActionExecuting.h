#pragma once
// The executor as the coordinator holds it. One run checks the authorization, the catalog
// snapshot and the plan once more and runs the plan's one action at most once.
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorExecutionResponse.h"
#include "conductorcore/ConductorActionDefinition.h"
#include "conductorcore/ConductorExecutionAuthorization.h"

#include <vector>

namespace kiv {

class ConductorActionExecuting {
 public:
  using Completion = std::function<void(ConductorExecutionResponse)>;

  virtual ~ConductorActionExecuting() = default;

  // Called on the main executor with the current instant as `now`. It never fails: every
  // refusal and every back-end failure is a receipt, and `completion` runs exactly once, on
  // the main executor. Cancelling stops the back-end step in flight; the response still comes,
  // with the outcome the executor gives a cancelled back-end.
  virtual ConductorCancellationHandle execute(const ConductorActionPlan& plan,
                                              const ConductorExecutionAuthorization& authorization,
                                              const std::vector<ConductorActionDefinition>& catalogSnapshot,
                                              ConductorDate now, Completion completion) = 0;
};

}  // namespace kiv
