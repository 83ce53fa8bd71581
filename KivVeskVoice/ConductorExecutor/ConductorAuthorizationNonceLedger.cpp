#include "KivVeskVoice/ConductorExecutor/ConductorAuthorizationNonceLedger.h"

#include <algorithm>

namespace kiv {

bool ConductorAuthorizationNonceLedger::consume(const ConductorExecutionAuthorization& authorization,
                                                ConductorDate now) {
  if (!isFinite(now)) return false;
  // An entry dated exactly now has lapsed. Every recorded date is finite, so the earliest one
  // decides whether any has.
  while (!lapses_.empty() && !(lapses_.front().first > now)) {
    std::pop_heap(lapses_.begin(), lapses_.end(), LapsesLater{});
    consumedUntil_.erase(lapses_.back().second);
    lapses_.pop_back();
  }
  if (consumedUntil_.contains(authorization.nonce())) return false;

  // The later of now + 30 s and the authorization's expiry (an expiry that is not a number
  // counts as none), then no later than now + 300 s.
  const ConductorDate floor = addingSeconds(now, minimumRetentionSeconds);
  const ConductorDate ceiling = addingSeconds(now, maximumRetentionSeconds);
  ConductorDate until = authorization.expiresAt() > floor ? authorization.expiresAt() : floor;
  if (until > ceiling) until = ceiling;
  consumedUntil_.emplace(authorization.nonce(), until);
  lapses_.emplace_back(until, authorization.nonce());
  std::push_heap(lapses_.begin(), lapses_.end(), LapsesLater{});
  return true;
}

}  // namespace kiv
