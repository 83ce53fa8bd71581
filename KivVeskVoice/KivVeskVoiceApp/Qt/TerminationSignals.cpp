#include "KivVeskVoice/KivVeskVoiceApp/Qt/TerminationSignals.h"

#include "common/Logger.h"
#include "common/PrivateFiles.h"

#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <optional>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kiv {

namespace {

const Logger& logger() {
  static const Logger log("Application");
  return log;
}

void signalEvent(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void drainEvent(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
}

}  // namespace

TerminationSignals::TerminationSignals(std::chrono::milliseconds grace, std::chrono::milliseconds writeGrace)
    : grace_(grace), writeGrace_(writeGrace) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  mainWakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signalFd_ < 0 || mainWakeFd_ < 0 || stopFd_ < 0) return;
  thread_ = std::thread([this] { run(); });
}

TerminationSignals::~TerminationSignals() {
  notifier_.reset();
  if (thread_.joinable()) {
    signalEvent(stopFd_);
    thread_.join();
  }
  for (int fd : {signalFd_, mainWakeFd_, stopFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TerminationSignals::stopWatching() { notifier_.reset(); }

void TerminationSignals::beforeEnding(std::function<void()> work) {
  std::lock_guard lock(beforeEndingMutex_);
  beforeEnding_ = std::move(work);
}

void TerminationSignals::runBeforeEnding() {
  std::lock_guard lock(beforeEndingMutex_);
  if (beforeEnding_) beforeEnding_();
}

void TerminationSignals::watch(std::function<void(int)> handler) {
  if (!thread_.joinable()) return;
  notifier_ = std::make_unique<QSocketNotifier>(mainWakeFd_, QSocketNotifier::Read);
  const auto deliver = [this, handler = std::move(handler)] {
    drainEvent(mainWakeFd_);
    std::vector<int> signals;
    {
      std::lock_guard lock(mutex_);
      signals.swap(pending_);
    }
    for (int signal : signals) handler(signal);
  };
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, deliver);
  // Signals that came before the watch.
  deliver();
}

void TerminationSignals::run() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  int first = 0;
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      timeout = static_cast<int>(std::max<std::int64_t>(0, left));
    }
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready > 0 && (fds[1].revents & POLLIN)) return;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info;
      while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signal = static_cast<int>(info.ssi_signo);
        // A second signal while the first is still being honoured: the user insists.
        if (deadline) endProcess(signal);
        first = signal;
        deadline = Clock::now() + grace_;
        {
          std::lock_guard lock(mutex_);
          pending_.push_back(signal);
        }
        signalEvent(mainWakeFd_);
        // While the main thread starts its shut-down, which may wait on other work.
        runBeforeEnding();
      }
    }
    if (deadline && Clock::now() >= *deadline) endProcess(first);
  }
}

void TerminationSignals::endProcess(int signal) {
  logger().error("event=termination_forced signal=%d", signal);
  runBeforeEnding();
  holdFileWritesForExit(writeGrace_);
  // The signal's default action ends the whole process, as if it had never been caught.
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::pthread_kill(::pthread_self(), signal);
  ::_exit(128 + signal);
}

}  // namespace kiv
