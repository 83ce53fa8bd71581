#include "KivVeskVoice/ConductorExecutor/ConductorAuthorizationNonceLedger.h"

namespace kiv {

bool ConductorAuthorizationNonceLedger::consume(const ConductorExecutionAuthorization& authorization,
                                                ConductorDate now) {
  if (!isFinite(now)) return false;
  // An entry dated exactly now has lapsed.
  std::erase_if(consumedUntil_, [now](const auto& entry) { return !(entry.second > now); });
  if (consumedUntil_.contains(authorization.nonce())) return false;

  // The later of now + 30 s and the authorization's expiry (an expiry that is not a number
  // counts as none), then no later than now + 300 s.
  const ConductorDate floor = addingSeconds(now, minimumRetentionSeconds);
  const ConductorDate ceiling = addingSeconds(now, maximumRetentionSeconds);
  ConductorDate until = authorization.expiresAt() > floor ? authorization.expiresAt() : floor;
  if (until > ceiling) until = ceiling;
  consumedUntil_.emplace(authorization.nonce(), until);
  return true;
}

}  // namespace kiv
