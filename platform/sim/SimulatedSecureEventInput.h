#pragma once
#include "platform/SecureEventInput.h"

#include <optional>

namespace kiv {

// Secure keyboard entry as the test sets it; off at first. Counts the queries, and can turn
// itself on at a given query, for a password prompt that appears between two checks.
class SimulatedSecureEventInput : public SecureEventInput {
 public:
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Unknown reads as enabled, as a real source that cannot tell does.
  void setUnknown(bool unknown) { unknown_ = unknown; }
  bool isKnown() const override { return !unknown_; }
  // From query number `query` on (the first query is 1), secure entry reads on.
  void enableFromQuery(int query) { enableFrom_ = query; }
  bool isEnabled() const override {
    ++queries_;
    if (enableFrom_ && queries_ >= *enableFrom_) enabled_ = true;
    return enabled_ || unknown_;
  }
  int queryCount() const { return queries_; }

 private:
  mutable bool enabled_ = false;
  bool unknown_ = false;
  mutable int queries_ = 0;
  std::optional<int> enableFrom_;
};

}  // namespace kiv
