#pragma once
// Which release of the operating system runs, for features that need a minimum release.
#include <compare>

namespace kiv {

struct OperatingSystemVersion {
  int majorVersion = 0;
  int minorVersion = 0;
  int patchVersion = 0;
  friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

class OperatingSystemVersionQuery {
 public:
  virtual ~OperatingSystemVersionQuery() = default;
  virtual bool isOperatingSystemAtLeast(const OperatingSystemVersion& version) const = 0;
};

}  // namespace kiv
