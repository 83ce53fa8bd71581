#pragma once
// Makes every execution authorization single-use: a consumed nonce is remembered, and refused,
// for at least 30 s and at most 300 s, and in between until the authorization expires. Entries
// are forgotten by date, lazily, at the next consume. A value owned by the executor and changed
// only on the main executor, check and record in one step.
#include "conductorcore/ConductorExecutionAuthorization.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv {

class ConductorAuthorizationNonceLedger {
 public:
  static constexpr double minimumRetentionSeconds = 30;
  static constexpr double maximumRetentionSeconds = 300;

  // True when the authorization may be used now; its nonce is then spent. False when the nonce
  // was already spent, or when `now` is not a finite instant (no comparison with such an
  // instant can say which entries have lapsed, so the ledger is left alone).
  bool consume(const ConductorExecutionAuthorization& authorization, ConductorDate now);

  // Spent nonces and the instant until which each is refused.
  const std::unordered_map<Uuid, ConductorDate>& consumedUntil() const { return consumedUntil_; }

 private:
  using Lapse = std::pair<ConductorDate, Uuid>;
  struct LapsesLater {
    bool operator()(const Lapse& a, const Lapse& b) const { return a.first > b.first; }
  };

  std::unordered_map<Uuid, ConductorDate> consumedUntil_;
  // The same entries as a min-heap on their dates, so each consume forgets the lapsed ones
  // without looking at the others: a check costs the same with thousands on record.
  std::vector<Lapse> lapses_;
};

}  // namespace kiv
