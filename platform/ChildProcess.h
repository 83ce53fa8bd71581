#pragma once
// A child process started from an argument vector (never through a shell), with exactly the
// environment it is given. Only its three standard streams reach it: standard input and
// output are either the null device or connected to us, standard error is always the null
// device. A reader thread hands its output, and an exit watcher its end, to the executor the
// caller names; every child is reaped, also after its handle is gone.
//
// Standard input is one end of a socket pair written with MSG_NOSIGNAL, so writing to a child
// that has gone gives an error instead of SIGPIPE, without touching the process's signal
// handling.
#include "common/Executor.h"
#include "platform/PlatformError.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv {

class ChildProcess {
 public:
  static constexpr const char* errorDomain = "KivVoice.ChildProcess";

  struct Configuration {
    std::filesystem::path executable;
    std::vector<std::string> arguments;  // after the program's own name
    // "NAME=value" entries; none passes ours on unchanged.
    std::optional<std::vector<std::string>> environment;
    bool connectsStandardInput = false;
    bool connectsStandardOutput = false;
    // An open descriptor of the program: the child runs exactly the file this descriptor was
    // opened on, whatever its path names by then, and `executable` only names it. The
    // descriptor stays the caller's. Needs /proc, as fexecve does for a script.
    std::optional<int> executableDescriptor;
    // The child leads a process group of its own, and every signal goes to the whole group,
    // so stopping it stops what it started too.
    bool ownProcessGroup = false;
  };

  struct Termination {
    bool bySignal = false;
    int value = 0;  // the exit status, or the signal
    friend bool operator==(const Termination&, const Termination&) = default;
  };

  // The bytes of one read; an empty list is the end of the output.
  using OutputHandler = std::function<void(std::vector<std::uint8_t> bytes)>;
  using TerminationHandler = std::function<void(Termination termination)>;

  // Starts the child. The handlers run on `executor`, which must outlive this handle; output
  // comes in order, and the end of the child comes after the end of its output (unless the
  // output stays open, through a grandchild, for long after the child has gone).
  static std::expected<std::shared_ptr<ChildProcess>, PlatformError> start(Executor& executor,
                                                                          Configuration configuration,
                                                                          OutputHandler output,
                                                                          TerminationHandler termination);
  // Starts a child that nobody listens to: for a caller that waits for its end on its own
  // thread (waitUntilEnded). Standard output must not be connected.
  static std::expected<std::shared_ptr<ChildProcess>, PlatformError> start(Configuration configuration);

  // Removes both handlers and closes standard input. A child that still runs is left to
  // finish; the watcher reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const;
  // Until the child has ended (it may not be reaped yet).
  bool isRunning() const;
  std::optional<Termination> termination() const;

  // Writes all bytes to the child's standard input, blocking until it has taken them; safe
  // from any thread. Fails when standard input is not connected or closed, or the child has
  // closed its end or gone.
  std::expected<void, PlatformError> writeStandardInput(std::span<const std::uint8_t> bytes);
  // The same, giving up at `deadline` (error ETIMEDOUT) when the child does not take the
  // bytes in time, so a child that never reads cannot hold the writer.
  std::expected<void, PlatformError> writeStandardInput(std::span<const std::uint8_t> bytes,
                                                        std::chrono::steady_clock::time_point deadline);
  // The child reads the end of its input; a write blocked in another thread fails at once.
  void closeStandardInput();

  // Blocks until the child has ended and been reaped, or until `deadline`. Returns whether it
  // has ended. Safe from any thread.
  bool waitUntilEnded(std::chrono::steady_clock::time_point deadline) const;

  // No handler runs after these return (work already handed to the executor still runs).
  void removeOutputHandler();
  void removeTerminationHandler();

  // Sends `signal` while the child has not ended; afterwards nothing is sent, so a reused
  // process id is never hit.
  void sendSignal(int signal);
  // For a child that leads its own group: signals what is left of the group, also after the
  // child itself has ended (a process it started may outlive it). The group's number stays
  // taken while any member lives, so this reaches only those members or, with none left,
  // nobody (short of the kernel's process numbers wrapping around in between).
  void signalRemainingGroup(int signal);

  struct State;

 private:
  explicit ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static std::expected<std::shared_ptr<ChildProcess>, PlatformError> launch(Executor* executor,
                                                                           Configuration configuration,
                                                                           OutputHandler output,
                                                                           TerminationHandler termination);
  std::expected<void, PlatformError> writeAll(std::span<const std::uint8_t> bytes,
                                              std::optional<std::chrono::steady_clock::time_point> deadline);
  std::shared_ptr<State> state_;
};

}  // namespace kiv
