#include "conductorcore/ConductorConfirmationGate.h"

namespace kiv {

std::expected<void, ConductorActionPlanError> ConductorConfirmationGate::present(const ConductorActionPlan& plan) {
  if (!ConductorPlanDigest::matches(plan)) return std::unexpected(ConductorActionPlanError::invalidDigest);
  pending_ = Pending{plan.id(), plan.digest(), plan.expiresAt()};
  return {};
}

std::expected<ConductorExecutionAuthorization, ConductorActionPlanError> ConductorConfirmationGate::confirm(
    const ConductorActionPlan& plan, ConductorDate now, double authorizationLifetime) {
  if (!pending_ || pending_->planID != plan.id() || pending_->digest != plan.digest() ||
      !ConductorPlanDigest::matches(plan))
    return std::unexpected(ConductorActionPlanError::authorizationMismatch);
  Pending entry = *pending_;
  pending_.reset();
  if (!isStrictlyBefore(now, entry.expiresAt) || !isStrictlyBefore(now, plan.expiresAt()))
    return std::unexpected(ConductorActionPlanError::expired);
  return ConductorExecutionAuthorization::grant(plan, now, authorizationLifetime);
}

bool ConductorConfirmationGate::cancel(std::optional<Uuid> planID) {
  if (!pending_) return false;
  if (planID && *planID != pending_->planID) return false;
  pending_.reset();
  return true;
}

}  // namespace kiv
