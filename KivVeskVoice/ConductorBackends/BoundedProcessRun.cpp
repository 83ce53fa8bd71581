#include "KivVeskVoice/ConductorBackends/BoundedProcessRun.h"

#include "common/Executor.h"

#include <chrono>
#include <csignal>

namespace kiv {
namespace {

constexpr auto kStopGrace = std::chrono::seconds(1);

// SIGTERM, up to a second for the end, then SIGKILL and up to a second more; the last wait's
// outcome does not matter, the kill cannot be refused.
void stop(LaunchedProcess& process, bool leadsGroup) {
  if (process.isRunning()) {
    process.sendSignal(SIGTERM);
    if (!process.waitForEnd(kStopGrace) && process.isRunning()) {
      process.sendSignal(SIGKILL);
      process.waitForEnd(kStopGrace);
    }
  }
  // A process it started may have ignored the SIGTERM and outlived it.
  if (leadsGroup) process.signalRemainingGroup(SIGKILL);
}

}  // namespace

AppleShortcutsRunResult runBoundedProcess(ProcessLauncher& launcher, ChildProcess::Configuration configuration,
                                          const std::optional<std::vector<std::uint8_t>>& standardInput,
                                          double timeoutSeconds) {
  configuration.connectsStandardInput = standardInput.has_value();
  const bool leadsGroup = configuration.ownProcessGroup;
  auto launched = launcher.launch(std::move(configuration));
  if (!launched) return AppleShortcutsRunResult::failed;
  LaunchedProcess& process = **launched;
  const auto limit = durationFromSeconds(timeoutSeconds);

  // The whole text, then the end of input, before the wait begins. A child that does not take
  // it within the time-out, or has gone, fails the run and is stopped, so none is left behind.
  if (standardInput) {
    const auto written = process.writeStandardInput(*standardInput, limit);
    process.closeStandardInput();
    if (!written) {
      stop(process, leadsGroup);
      return AppleShortcutsRunResult::failed;
    }
  }

  if (process.waitForEnd(limit)) {
    const auto termination = process.termination();
    if (!termination || termination->bySignal || termination->value != 0) return AppleShortcutsRunResult::failed;
    return AppleShortcutsRunResult::completed;
  }
  stop(process, leadsGroup);
  return AppleShortcutsRunResult::timedOut;
}

}  // namespace kiv
