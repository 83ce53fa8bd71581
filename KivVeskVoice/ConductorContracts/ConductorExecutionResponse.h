#pragma once
// What an action executor answers for one run: always a receipt, and the result when a
// read-only action produced one.
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "conductorcore/ConductorActionReceipt.h"

namespace kiv {

struct ConductorExecutionResponse {
  ConductorActionReceipt receipt;
  std::optional<ConductorQueryResult> queryResult;

  friend bool operator==(const ConductorExecutionResponse&, const ConductorExecutionResponse&) = default;
};

}  // namespace kiv
