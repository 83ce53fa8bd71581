#pragma once
// Gives the focus back to the application the user was in when the Action Review window was
// opened from the overlay: remembered just before the window opens, re-activated after it
// closes, and only while this application is still in front and the remembered one is still
// the same running program. Main thread only.
#include "platform/Workspace.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kiv {

class ActionReviewFocusCoordinator {
 public:
  struct ApplicationIdentity {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    friend bool operator==(const ApplicationIdentity&, const ApplicationIdentity&) = default;
  };

  struct Dependencies {
    std::function<std::int32_t()> currentProcessIdentifier;
    // None when nothing is in front or its process id is below 1.
    std::function<std::optional<ApplicationIdentity>()> frontmostApplication;
    // True only when an activation was requested and accepted.
    std::function<bool(const ApplicationIdentity&)> activateIfRunning;

    // The desktop's own answers; `workspace` must outlive the operations.
    static Dependencies live(Workspace& workspace);
  };

  explicit ActionReviewFocusCoordinator(Workspace& workspace);
  explicit ActionReviewFocusCoordinator(Dependencies dependencies);

  // Called just before the window opens: remembers the frontmost application unless it is this
  // one, replacing whatever was remembered.
  void prepareForPresentation();
  // Forgets the remembered application, then activates it when this application is in front
  // and it still runs under the same identity; whether an activation was accepted.
  bool restoreAfterDismissal();
  // Shut-down: nothing is to be returned to any more.
  void forgetReturnApplication() { returnApplication_.reset(); }

  const std::optional<ApplicationIdentity>& returnApplication() const { return returnApplication_; }

 private:
  Dependencies dependencies_;
  std::optional<ApplicationIdentity> returnApplication_;
};

}  // namespace kiv
