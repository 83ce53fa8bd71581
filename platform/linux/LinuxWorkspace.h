#pragma once
// Without a desktop connection there is no way to tell which application is in front, so
// there is none; callers that need one refuse.
#include "platform/Workspace.h"

namespace kiv {

class LinuxWorkspace : public Workspace {
 public:
  std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
};

}  // namespace kiv
