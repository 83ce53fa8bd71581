#pragma once
// Processes that follow a script on a manual executor's virtual clock. Waiting moves the clock
// (to the scripted end, or by the whole time-out), so a caller that blocks on a child with a
// time-out runs through in microseconds. Driven from one thread: the one that owns the
// executor.
#include "common/ManualExecutor.h"
#include "platform/ProcessLauncher.h"

#include <deque>
#include <utility>
#include <vector>

namespace kiv {

class ScriptedProcessLauncher final : public ProcessLauncher {
 public:
  using Duration = Executor::Duration;
  using TimePoint = Executor::TimePoint;

  struct Script {
    std::optional<PlatformError> launchError;
    // Ends by itself this long after the launch, with `ending`; none runs until a signal ends it.
    std::optional<Duration> endsAfter = Duration::zero();
    ChildProcess::Termination ending;
    // Ends this long after the first SIGTERM; none ignores SIGTERM.
    std::optional<Duration> endsAfterTerminate = Duration::zero();
    // SIGKILL always ends it, after this long.
    Duration endsAfterKill = Duration::zero();
    // False: the child has closed its input, so a write fails.
    bool takesInput = true;
  };

  // What happened to one launched process; kept after the process is gone.
  struct Record {
    ChildProcess::Configuration configuration;
    TimePoint launchedAt;
    std::vector<std::uint8_t> input;
    bool inputClosed = false;
    std::vector<std::pair<int, TimePoint>> signals;
  };

  explicit ScriptedProcessLauncher(ManualExecutor& clock) : clock_(clock) {}

  // Scripts for the next launches, in order; a launch without one exits 0 at once.
  void enqueue(Script script) { scripts_.push_back(std::move(script)); }
  const std::vector<std::shared_ptr<Record>>& launches() const { return launches_; }

  std::expected<std::unique_ptr<LaunchedProcess>, PlatformError> launch(
      ChildProcess::Configuration configuration) override;

 private:
  ManualExecutor& clock_;
  std::deque<Script> scripts_;
  std::vector<std::shared_ptr<Record>> launches_;
};

}  // namespace kiv
