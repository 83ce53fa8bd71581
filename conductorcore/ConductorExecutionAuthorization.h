#pragma once
// A single-use, short-lived leave to run one plan, bound to its identifier and digest. Only a
// confirmation at the gate or a direct authorization makes one; whoever executes keeps the
// one-time record of nonces.
#include "conductorcore/ConductorActionPlan.h"

namespace kiv {

class ConductorExecutionAuthorization {
 public:
  static constexpr double minimumLifetimeSeconds = 1;
  static constexpr double maximumLifetimeSeconds = 30;

  const Uuid& planID() const { return planID_; }
  const std::string& planDigest() const { return planDigest_; }
  const Uuid& nonce() const { return nonce_; }
  ConductorDate grantedAt() const { return grantedAt_; }
  ConductorDate expiresAt() const { return expiresAt_; }

  // Above 30 s becomes 30; below 1 s, or not a number, becomes 1.
  static double clampedLifetime(double seconds);

  friend bool operator==(const ConductorExecutionAuthorization&, const ConductorExecutionAuthorization&) = default;

 private:
  friend class ConductorConfirmationGate;
  friend struct ConductorDirectExecutionPolicy;

  // A fresh random nonce every time.
  static ConductorExecutionAuthorization grant(const ConductorActionPlan& plan, ConductorDate now, double lifetime);
  ConductorExecutionAuthorization() = default;

  Uuid planID_;
  std::string planDigest_;
  Uuid nonce_;
  ConductorDate grantedAt_;
  ConductorDate expiresAt_;
};

}  // namespace kiv
