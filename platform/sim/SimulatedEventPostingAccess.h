#pragma once
#include "platform/EventPostingAccess.h"

namespace kiv {

// Allowed at first; the test turns it off.
class SimulatedEventPostingAccess : public EventPostingAccess {
 public:
  void setAllowed(bool allowed) { allowed_ = allowed; }
  bool mayPostEvents() const override { return allowed_; }

 private:
  bool allowed_ = true;
};

}  // namespace kiv
