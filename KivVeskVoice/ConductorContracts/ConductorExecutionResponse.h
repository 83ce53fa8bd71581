#pragma once
// What an action executor answers for one run: always a receipt, and the result when a
// read-only action produced one, and for a run that failed the sentence that says why, when the
// back-end said.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "conductorcore/ConductorActionReceipt.h"

namespace kiv {

struct ConductorExecutionResponse {
  ConductorActionReceipt receipt;
  std::optional<ConductorQueryResult> queryResult;
  // Shown in place of the bare failure sentence: offline, a place not found, a refusal by the
  // server, a file manager that would not search. Worded for the user already.
  std::optional<std::string> failureReason;

  friend bool operator==(const ConductorExecutionResponse&, const ConductorExecutionResponse&) = default;
};

}  // namespace kiv
