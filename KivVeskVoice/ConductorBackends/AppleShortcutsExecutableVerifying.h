#pragma once
// Proves that the program about to be started is the system's own Shortcuts tool.
#include <filesystem>
#include <optional>

namespace kiv {

class AppleShortcutsExecutableVerifying {
 public:
  virtual ~AppleShortcutsExecutableVerifying() = default;
  // The program to start; none means that nothing may be run. Asked afresh for every run.
  virtual std::optional<std::filesystem::path> verifiedExecutableURL() const = 0;
};

}  // namespace kiv
