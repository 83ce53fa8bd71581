#pragma once
// The user's running applications as the desktop sees them. For now: which application is in
// front, the one whose window receives the keyboard.
#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

struct RunningApplication {
  std::int32_t processIdentifier = 0;
  std::optional<std::string> bundleIdentifier;

  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // None when no application is in front or the desktop cannot tell which one is.
  virtual std::optional<RunningApplication> frontmostApplication() const = 0;
};

}  // namespace kiv
