#pragma once
#include "platform/SecureEventInput.h"

namespace kiv {

// Secure keyboard entry as the test sets it; off at first. Counts the queries.
class SimulatedSecureEventInput : public SecureEventInput {
 public:
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const override {
    ++queries_;
    return enabled_;
  }
  int queryCount() const { return queries_; }

 private:
  bool enabled_ = false;
  mutable int queries_ = 0;
};

}  // namespace kiv
