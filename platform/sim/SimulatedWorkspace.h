#pragma once
#include "platform/Workspace.h"

#include <functional>

namespace kiv {

// A frontmost application that the test sets. `onQuery` runs at every query, before the
// answer is taken, so a test can change the desktop at an exact point of the caller's work.
class SimulatedWorkspace : public Workspace {
 public:
  void setFrontmostApplication(std::optional<RunningApplication> application) {
    frontmost_ = std::move(application);
  }
  std::optional<RunningApplication> frontmostApplication() const override {
    if (onQuery) onQuery();
    return frontmost_;
  }

  std::function<void()> onQuery;

 private:
  std::optional<RunningApplication> frontmost_;
};

}  // namespace kiv
