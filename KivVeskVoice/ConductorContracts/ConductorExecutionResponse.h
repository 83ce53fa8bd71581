#pragma once
// What an action executor answers for one run: always a receipt, and the result when a
// read-only action produced one, for a run that failed the sentence that says why, when the
// back-end said, and the application an action started.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "conductorcore/ConductorActionReceipt.h"

namespace kiv {

struct ConductorExecutionResponse {
  ConductorActionReceipt receipt;
  std::optional<ConductorQueryResult> queryResult;
  // Shown in place of the bare failure sentence: offline, a place not found, a refusal by the
  // server, a file manager that would not search. Worded for the user already.
  std::optional<std::string> failureReason;
  // The application an application or website action started, by the name it shows: what was
  // checked, where what that application does next is its own.
  std::optional<std::string> startedApplication = std::nullopt;

  friend bool operator==(const ConductorExecutionResponse&, const ConductorExecutionResponse&) = default;
};

}  // namespace kiv
