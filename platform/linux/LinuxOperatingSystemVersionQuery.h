#pragma once
// The minimum releases asked for name releases of the desktop system the application was first
// written for; none of them has a counterpart here, so every one counts as met.
#include "platform/OperatingSystemVersion.h"

namespace kiv {

class LinuxOperatingSystemVersionQuery final : public OperatingSystemVersionQuery {
 public:
  bool isOperatingSystemAtLeast(const OperatingSystemVersion&) const override { return true; }
};

}  // namespace kiv
