#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace kiv {
namespace {

// How long the end of a child waits for the end of its output, so that a reply written just
// before exiting is handed over before the exit.
constexpr auto kOutputGrace = std::chrono::milliseconds(500);

PlatformError systemError(int code, const std::string& what) {
  return PlatformError{ChildProcess::errorDomain, code, what + ": " + std::strerror(code)};
}

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Moves a descriptor above the three standard ones, so that placing it at 0 or 1 in the child
// never meets itself (a descriptor duplicated onto itself would keep its close-on-exec flag).
bool moveAboveStandard(int& fd) {
  if (fd > 2) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  ::close(fd);
  fd = moved;
  return true;
}

}  // namespace

struct ChildProcess::State {
  std::mutex mutex;
  std::condition_variable outputDone;
  std::condition_variable reapedChanged;
  bool reaped = false;
  Executor* executor = nullptr;
  OutputHandler output;
  TerminationHandler terminationHandler;
  pid_t pid = -1;
  bool ended = false;
  std::optional<Termination> termination;
  std::shared_ptr<Descriptor> input;
  bool readerRunning = false;
  bool leadsGroup = false;
  int wake = -1;  // an event descriptor that stops the reader

  ~State() {
    if (wake >= 0) ::close(wake);
  }

  void deliverOutput(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    if (output) executor->post([handler = output, bytes = std::move(bytes)]() mutable { handler(std::move(bytes)); });
  }
};

namespace {

void readOutput(std::shared_ptr<ChildProcess::State> state, int fd) {
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {state->wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;  // the handle is gone: stop quietly
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      state->deliverOutput({});
      break;
    }
    state->deliverOutput(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n));
  }
  // Closing our end makes a child that still writes fail rather than block forever.
  ::close(fd);
  std::lock_guard lock(state->mutex);
  state->readerRunning = false;
  state->outputDone.notify_all();
}

void watchExit(std::shared_ptr<ChildProcess::State> state) {
  // Wait for the end without reaping first: until the end is recorded under the lock,
  // sendSignal may still reach the process id, which stays ours while it is a zombie.
  siginfo_t info{};
  int waited;
  do {
    waited = ::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT);
  } while (waited < 0 && errno == EINTR);

  ChildProcess::Termination termination;
  if (waited == 0 && info.si_code == CLD_EXITED) {
    termination = {false, info.si_status};
  } else if (waited == 0) {
    termination = {true, info.si_status};
  } else {
    termination = {false, -1};  // reaped elsewhere; the status is lost
  }
  {
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->termination = termination;
  }
  if (waited == 0) {
    while (::waitpid(state->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  std::unique_lock lock(state->mutex);
  state->reaped = true;
  state->reapedChanged.notify_all();
  state->outputDone.wait_for(lock, kOutputGrace, [&] { return !state->readerRunning; });
  if (state->terminationHandler)
    state->executor->post([handler = state->terminationHandler, termination] { handler(termination); });
}

}  // namespace

std::expected<std::shared_ptr<ChildProcess>, PlatformError> ChildProcess::start(Executor& executor,
                                                                               Configuration configuration,
                                                                               OutputHandler output,
                                                                               TerminationHandler termination) {
  return launch(&executor, std::move(configuration), std::move(output), std::move(termination));
}

std::expected<std::shared_ptr<ChildProcess>, PlatformError> ChildProcess::start(Configuration configuration) {
  if (configuration.connectsStandardOutput)
    return std::unexpected(systemError(EINVAL, "Nobody reads the output of " + configuration.executable.string()));
  return launch(nullptr, std::move(configuration), nullptr, nullptr);
}

std::expected<std::shared_ptr<ChildProcess>, PlatformError> ChildProcess::launch(Executor* executor,
                                                                                Configuration configuration,
                                                                                OutputHandler output,
                                                                                TerminationHandler termination) {
  const std::string program = configuration.executable.string();
  int inputPair[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {inputPair[0], inputPair[1], outputPipe[0], outputPipe[1]})
      if (fd >= 0) ::close(fd);
  };
  if (configuration.connectsStandardInput) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) < 0)
      return std::unexpected(systemError(errno, "Cannot connect the standard input of " + program));
  }
  if (configuration.connectsStandardOutput && ::pipe2(outputPipe, O_CLOEXEC) < 0) {
    const int error = errno;
    closeAll();
    return std::unexpected(systemError(error, "Cannot connect the standard output of " + program));
  }
  for (int* fd : {&inputPair[0], &inputPair[1], &outputPipe[0], &outputPipe[1]}) {
    if (*fd >= 0 && !moveAboveStandard(*fd)) {
      const int error = errno;
      closeAll();
      return std::unexpected(systemError(error, "Cannot set up the streams of " + program));
    }
  }
  // The program's own descriptor goes to 3 in the child, above every descriptor it would
  // meet there, and is run through its /proc name, which the kernel resolves to the open file.
  int programFd = -1;
  if (configuration.executableDescriptor) {
    programFd = ::fcntl(*configuration.executableDescriptor, F_DUPFD_CLOEXEC, 4);
    if (programFd < 0) {
      const int error = errno;
      closeAll();
      return std::unexpected(systemError(error, "Cannot start " + program));
    }
  }
  const Descriptor programCopy(programFd);
  const std::string spawnPath = programFd >= 0 ? std::string("/proc/self/fd/3") : program;
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    const int error = errno;
    closeAll();
    return std::unexpected(systemError(error, "Cannot set up the streams of " + program));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (configuration.connectsStandardInput)
    posix_spawn_file_actions_adddup2(&actions, inputPair[1], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (configuration.connectsStandardOutput)
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing but the three standard streams (and the program), whatever else is open here.
  if (programFd >= 0) posix_spawn_file_actions_adddup2(&actions, programFd, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, programFd >= 0 ? 4 : 3);

  // The child starts with no blocked signals and every signal at its default action.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (configuration.ownProcessGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& a : configuration.arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (configuration.environment) {
    for (std::string& e : *configuration.environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, spawnPath.c_str(), &actions, &attributes, argv.data(),
                                   configuration.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends are the child's alone.
  for (int* fd : {&inputPair[1], &outputPipe[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (failed != 0) {
    closeAll();
    ::close(wake);
    return std::unexpected(systemError(failed, "Cannot start " + program));
  }

  auto state = std::make_shared<State>();
  state->executor = executor;
  state->output = std::move(output);
  state->terminationHandler = std::move(termination);
  state->pid = pid;
  state->leadsGroup = configuration.ownProcessGroup;
  state->wake = wake;
  if (inputPair[0] >= 0) state->input = std::make_shared<Descriptor>(inputPair[0]);
  if (outputPipe[0] >= 0) {
    state->readerRunning = true;
    std::thread(readOutput, state, outputPipe[0]).detach();
  }
  std::thread(watchExit, state).detach();
  return std::shared_ptr<ChildProcess>(new ChildProcess(state));
}

ChildProcess::~ChildProcess() {
  removeOutputHandler();
  removeTerminationHandler();
  closeStandardInput();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(state_->wake, &one, sizeof one);
}

pid_t ChildProcess::pid() const { return state_->pid; }

bool ChildProcess::isRunning() const {
  std::lock_guard lock(state_->mutex);
  return !state_->ended;
}

std::optional<ChildProcess::Termination> ChildProcess::termination() const {
  std::lock_guard lock(state_->mutex);
  return state_->termination;
}

std::expected<void, PlatformError> ChildProcess::writeStandardInput(std::span<const std::uint8_t> bytes) {
  return writeAll(bytes, std::nullopt);
}

std::expected<void, PlatformError> ChildProcess::writeStandardInput(std::span<const std::uint8_t> bytes,
                                                                   std::chrono::steady_clock::time_point deadline) {
  return writeAll(bytes, deadline);
}

std::expected<void, PlatformError> ChildProcess::writeAll(std::span<const std::uint8_t> bytes,
                                                          std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::shared_ptr<Descriptor> input;
  {
    std::lock_guard lock(state_->mutex);
    input = state_->input;
  }
  if (!input) return std::unexpected(systemError(EPIPE, "The standard input of the child is closed"));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // With a deadline, send only what the socket takes at once, after waiting for room.
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(systemError(ETIMEDOUT, "The child did not take its input"));
      pollfd fds{input->fd, POLLOUT, 0};
      const int ready = ::poll(&fds, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
      if (ready < 0 && errno != EINTR) return std::unexpected(systemError(errno, "Cannot write to the child"));
      if (ready <= 0) continue;
    }
    const ssize_t n = ::send(input->fd, bytes.data() + done, bytes.size() - done,
                             MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0));
    if (n < 0) {
      if (errno == EINTR || (deadline && errno == EAGAIN)) continue;
      return std::unexpected(systemError(errno, "Cannot write to the child"));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

bool ChildProcess::waitUntilEnded(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(state_->mutex);
  return state_->reapedChanged.wait_until(lock, deadline, [&] { return state_->reaped; });
}

void ChildProcess::closeStandardInput() {
  std::shared_ptr<Descriptor> input;
  {
    std::lock_guard lock(state_->mutex);
    input = std::exchange(state_->input, nullptr);
  }
  // Shutting down wakes a writer blocked in another thread; the descriptor itself closes when
  // that writer lets go of it.
  if (input) ::shutdown(input->fd, SHUT_WR);
}

void ChildProcess::removeOutputHandler() {
  std::lock_guard lock(state_->mutex);
  state_->output = nullptr;
}

void ChildProcess::removeTerminationHandler() {
  std::lock_guard lock(state_->mutex);
  state_->terminationHandler = nullptr;
}

void ChildProcess::sendSignal(int signal) {
  std::lock_guard lock(state_->mutex);
  if (!state_->ended) ::kill(state_->leadsGroup ? -state_->pid : state_->pid, signal);
}

void ChildProcess::signalRemainingGroup(int signal) {
  std::lock_guard lock(state_->mutex);
  if (state_->leadsGroup) ::kill(-state_->pid, signal);
}

}  // namespace kiv
