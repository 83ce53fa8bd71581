#pragma once
// Real child processes for callers that wait on their own thread.
#include "platform/ProcessLauncher.h"

namespace kiv {

class ChildProcessLauncher final : public ProcessLauncher {
 public:
  std::expected<std::unique_ptr<LaunchedProcess>, PlatformError> launch(
      ChildProcess::Configuration configuration) override;
};

}  // namespace kiv
