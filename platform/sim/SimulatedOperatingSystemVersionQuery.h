#pragma once
// A system of a chosen release, for tests of the paths taken on a release that is too old.
#include "platform/OperatingSystemVersion.h"

namespace kiv {

class SimulatedOperatingSystemVersionQuery final : public OperatingSystemVersionQuery {
 public:
  explicit SimulatedOperatingSystemVersionQuery(OperatingSystemVersion running) : running(running) {}
  bool isOperatingSystemAtLeast(const OperatingSystemVersion& version) const override { return running >= version; }
  OperatingSystemVersion running;
};

}  // namespace kiv
