#pragma once
#include "platform/EventPostingAccess.h"

namespace kiv {

// Allowed at first; the test turns it off. Counts the queries.
class SimulatedEventPostingAccess : public EventPostingAccess {
 public:
  void setAllowed(bool allowed) { allowed_ = allowed; }
  bool mayPostEvents() const override {
    ++queries_;
    return allowed_;
  }
  int queryCount() const { return queries_; }

 private:
  bool allowed_ = true;
  mutable int queries_ = 0;
};

}  // namespace kiv
