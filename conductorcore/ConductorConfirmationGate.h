#pragma once
// Remembers the one plan waiting for the user's review and binds the later confirmation to
// exactly that plan: same identifier, same digest, digest recomputed from the contents.
// A value owned and mutated by one execution context; it keeps no clock and no plan.
#include "conductorcore/ConductorExecutionAuthorization.h"

#include <expected>
#include <optional>

namespace kiv {

class ConductorConfirmationGate {
 public:
  bool hasPendingPlan() const { return pending_.has_value(); }

  // Makes the plan the waiting one, replacing any other; refuses a plan whose digest does not
  // match its contents (invalidDigest), leaving the gate unchanged.
  std::expected<void, ConductorActionPlanError> present(const ConductorActionPlan& plan);

  // Consumes the waiting entry when it belongs to `plan`. A mismatch (authorizationMismatch)
  // keeps the entry; once the plan is recognised the entry is gone, even when it has expired.
  std::expected<ConductorExecutionAuthorization, ConductorActionPlanError> confirm(const ConductorActionPlan& plan,
                                                                                   ConductorDate now,
                                                                                   double authorizationLifetime);

  // Drops the entry when `planID` is absent or names it; tells whether one was dropped.
  bool cancel(std::optional<Uuid> planID);
  void clear() { pending_.reset(); }

  friend bool operator==(const ConductorConfirmationGate&, const ConductorConfirmationGate&) = default;

 private:
  struct Pending {
    Uuid planID;
    std::string digest;
    ConductorDate expiresAt;
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  std::optional<Pending> pending_;
};

}  // namespace kiv
