#pragma once
// What became of a plan the coordinator had just made: it ran at once, with its checked receipt,
// or it waits for the user's review.
#include "conductorcore/ConductorActionReceipt.h"

#include <variant>

namespace kiv {

struct ConductorPreparedActionResolution {
  struct Executed {
    ConductorActionReceipt receipt;
    friend bool operator==(const Executed&, const Executed&) = default;
  };
  struct ReviewRequired {
    ConductorActionPlan plan;
    friend bool operator==(const ReviewRequired&, const ReviewRequired&) = default;
  };
  std::variant<Executed, ReviewRequired> value;

  friend bool operator==(const ConductorPreparedActionResolution&, const ConductorPreparedActionResolution&) = default;
};

}  // namespace kiv
