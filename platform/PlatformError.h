#pragma once
// An error as an operating-system service reports it: a domain, a code within that domain
// and a readable description. Callers recognize particular errors by domain and code alone.
#include <cstdint>
#include <string>

namespace kiv {

struct PlatformError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;

  friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

}  // namespace kiv
