#include "conductorcore/ConductorExecutionAuthorization.h"

#include <cmath>

namespace kiv {

double ConductorExecutionAuthorization::clampedLifetime(double seconds) {
  if (std::isnan(seconds)) return minimumLifetimeSeconds;
  if (seconds > maximumLifetimeSeconds) seconds = maximumLifetimeSeconds;
  if (seconds < minimumLifetimeSeconds) seconds = minimumLifetimeSeconds;
  return seconds;
}

ConductorExecutionAuthorization ConductorExecutionAuthorization::grant(const ConductorActionPlan& plan,
                                                                       ConductorDate now, double lifetime) {
  ConductorExecutionAuthorization a;
  a.planID_ = plan.id();
  a.planDigest_ = plan.digest();
  a.nonce_ = Uuid::random();
  a.grantedAt_ = now;
  a.expiresAt_ = addingSeconds(now, clampedLifetime(lifetime));
  return a;
}

}  // namespace kiv
