#include "KivVeskVoice/ConductorPresentation/ActionReviewFocusCoordinator.h"

namespace kiv {

ActionReviewFocusCoordinator::Dependencies ActionReviewFocusCoordinator::Dependencies::live(Workspace& workspace) {
  Dependencies dependencies;
  dependencies.currentProcessIdentifier = [&workspace] { return workspace.currentProcessIdentifier(); };
  dependencies.frontmostApplication = [&workspace]() -> std::optional<ApplicationIdentity> {
    auto front = workspace.frontmostApplication();
    if (!front || front->processIdentifier < 1) return std::nullopt;
    return ApplicationIdentity{front->processIdentifier, front->bundleIdentifier};
  };
  dependencies.activateIfRunning = [&workspace](const ApplicationIdentity& identity) {
    auto running = workspace.runningApplication(identity.processIdentifier);
    if (!running || running->isTerminated) return false;
    // Both absent, or both present and equal: otherwise the process id now names another program.
    if (running->bundleIdentifier != identity.bundleIdentifier) return false;
    return workspace.activateApplication(identity.processIdentifier);
  };
  return dependencies;
}

ActionReviewFocusCoordinator::ActionReviewFocusCoordinator(Workspace& workspace)
    : dependencies_(Dependencies::live(workspace)) {}

ActionReviewFocusCoordinator::ActionReviewFocusCoordinator(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

void ActionReviewFocusCoordinator::prepareForPresentation() {
  auto front = dependencies_.frontmostApplication();
  if (!front || front->processIdentifier == dependencies_.currentProcessIdentifier()) {
    returnApplication_.reset();
    return;
  }
  returnApplication_ = std::move(front);
}

bool ActionReviewFocusCoordinator::restoreAfterDismissal() {
  auto remembered = std::move(returnApplication_);
  returnApplication_.reset();
  if (!remembered) return false;
  auto front = dependencies_.frontmostApplication();
  // The user went on to another application meanwhile: the focus stays there.
  if (!front || front->processIdentifier != dependencies_.currentProcessIdentifier()) return false;
  return dependencies_.activateIfRunning(*remembered);
}

}  // namespace kiv
