#pragma once
// Starting a program and waiting for it on the caller's own thread, for work that blocks a
// serial queue until a child has ended (a tool run with a time-out). The real launcher starts
// a ChildProcess; the scripted one plays a process on a manual executor's virtual clock, so a
// time-out ladder is tested without waiting.
#include "platform/ChildProcess.h"
#include "platform/PlatformError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace kiv {

class LaunchedProcess {
 public:
  using Duration = std::chrono::nanoseconds;
  using Termination = ChildProcess::Termination;

  virtual ~LaunchedProcess() = default;

  // Hands all bytes to the child's standard input, giving up after `timeout`.
  virtual std::expected<void, PlatformError> writeStandardInput(std::span<const std::uint8_t> bytes,
                                                                Duration timeout) = 0;
  virtual void closeStandardInput() = 0;
  // Blocks until the child has ended (and is reaped) or `timeout` has passed on the launcher's
  // clock. Returns whether it ended in that time.
  virtual bool waitForEnd(Duration timeout) = 0;
  virtual bool isRunning() const = 0;
  virtual std::optional<Termination> termination() const = 0;
  // Nothing is sent once the child has ended.
  virtual void sendSignal(int signal) = 0;
  // A child started as the leader of its own group: signals the group's remaining members,
  // also after the child has ended. Nothing for any other child.
  virtual void signalRemainingGroup(int signal) { (void)signal; }
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `configuration.executable` with its arguments. Standard output and error go to the
  // null device; standard input is connected only when asked for, else the null device. The
  // environment and working directory are ours unless the configuration names an environment.
  virtual std::expected<std::unique_ptr<LaunchedProcess>, PlatformError> launch(
      ChildProcess::Configuration configuration) = 0;
};

}  // namespace kiv
