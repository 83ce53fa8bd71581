#include "platform/linux/MainRunLoop.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kiv {
namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

MainRunLoop::MainRunLoop() {
  sigset_t signals = endingSignals();
  if (::pthread_sigmask(SIG_BLOCK, &signals, &previousMask_) != 0) throw std::runtime_error("pthread_sigmask");
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  signalFd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (wakeFd_ < 0 || signalFd_ < 0) {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (signalFd_ >= 0) ::close(signalFd_);
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    throw std::runtime_error("main run loop descriptors");
  }
}

MainRunLoop::~MainRunLoop() {
  ::close(wakeFd_);
  ::close(signalFd_);
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void MainRunLoop::wake() {
  std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

void MainRunLoop::post(Task task) { postAfter(Duration::zero(), std::move(task)); }

TaskHandle MainRunLoop::postAfter(Duration delay, Task task) {
  TaskHandle handle;
  {
    std::lock_guard lock(mutex_);
    handle = queue_.push(now() + std::max(delay, Duration::zero()), std::move(task));
  }
  wake();
  return handle;
}

void MainRunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
}

int MainRunLoop::run() {
  for (;;) {
    DueTaskQueue::Entry due;
    bool haveDue = false;
    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        stopping_ = false;
        return 0;
      }
      auto current = now();
      haveDue = queue_.takeDue(current, due);
      if (auto next = queue_.nextDue(); !haveDue && next) {
        // Rounded up, so a task is never taken up before its time.
        timeoutMs = static_cast<int>(std::min<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(*next - current).count(), 60000));
      }
    }
    if (haveDue) {
      if (!due.handle.isCancelled()) due.task();
      continue;
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) throw std::runtime_error("poll");
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        return static_cast<int>(info.ssi_signo);
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(wakeFd_, &count, sizeof count);
    }
  }
}

}  // namespace kiv
