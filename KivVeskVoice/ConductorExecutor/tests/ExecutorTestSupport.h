#pragma once
// Plans and authorizations for the executor's tests, on top of the action-model test builders.
#include "conductorcore/ConductorConfirmationGate.h"
#include "conductorcore/tests/ConductorTestSupport.h"

namespace kiv::executor_testing {

using namespace kiv::testing_support;

inline constexpr double kSecondMs = 1000.0;
inline ConductorDate secondsAfterNow(double seconds) { return addingSeconds(now(), seconds); }

// What the review window's confirmation grants: `lifetime` seconds from `grantedAt`.
inline ConductorExecutionAuthorization confirmed(const ConductorActionPlan& plan, ConductorDate grantedAt,
                                                 double lifetime = 15) {
  ConductorConfirmationGate gate;
  EXPECT_TRUE(gate.present(plan).has_value());
  auto authorization = gate.confirm(plan, grantedAt, lifetime);
  EXPECT_TRUE(authorization.has_value()) << "confirmation refused";
  return std::move(*authorization);
}

// The website action of the sample catalog, planned at now for 120 s.
inline ConductorActionPlan websitePlan() {
  PlanRequest request;
  request.actionID = "web.docs";
  request.sourceText = "open docs";
  return madePlan(request);
}

}  // namespace kiv::executor_testing
