#pragma once
// Which plans may run without review, the authorization for such a plan, and the last check
// before any action runs. Pure checks on their arguments; the only side effect is the random
// nonce of a new authorization.
#include "conductorcore/ConductorExecutionAuthorization.h"

#include <expected>
#include <span>

namespace kiv {

struct ConductorDirectExecutionPolicy {
  // A plan qualifies only when a deterministic stage could have produced it from its own
  // source text: applications and audio at low risk, websites at exactly medium risk, and
  // read-only queries at low risk whose source text parses back to the same query.
  static bool isEligible(const ConductorActionPlan& plan);

  // Proves eligibility again against the catalog snapshot, re-deriving the plan from its source
  // text, then grants an authorization of the clamped lifetime.
  static std::expected<ConductorExecutionAuthorization, ConductorActionPlanError> authorize(
      const ConductorActionPlan& plan, std::span<const ConductorActionDefinition> catalogSnapshot,
      std::string_view catalogVersion, ConductorDate now, double authorizationLifetime);

  ConductorDirectExecutionPolicy() = delete;
};

namespace ConductorExecutionPolicy {

// Nothing may run unless this passes. It does not look at the nonce: single use is kept by
// whoever executes, in its record of used nonces.
std::expected<void, ConductorActionPlanError> validate(const ConductorActionPlan& plan,
                                                       const ConductorExecutionAuthorization& authorization,
                                                       std::string_view catalogVersion, ConductorDate now);

}  // namespace ConductorExecutionPolicy
}  // namespace kiv
