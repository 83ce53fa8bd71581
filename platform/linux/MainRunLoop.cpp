#include "platform/linux/MainRunLoop.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include <glib.h>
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
    // GLib's default context (D-Bus clients such as IBus's) is waited on in the same poll.
    GMainContext* context = g_main_context_default();
    const bool ownsContext = g_main_context_acquire(context);
    gint priority = 0;
    gint glibTimeout = -1;
    std::vector<GPollFD> glibFds;
    if (ownsContext) {
      const bool ready = g_main_context_prepare(context, &priority);
      glibFds.resize(8);
      gint wanted = 0;
      while ((wanted = g_main_context_query(context, priority, &glibTimeout, glibFds.data(),
                                            static_cast<gint>(glibFds.size()))) > static_cast<gint>(glibFds.size()))
        glibFds.resize(static_cast<std::size_t>(wanted));
      glibFds.resize(static_cast<std::size_t>(wanted));
      if (ready) glibTimeout = 0;
    }
    if (glibTimeout >= 0 && (timeoutMs < 0 || glibTimeout < timeoutMs)) timeoutMs = glibTimeout;
    std::vector<pollfd> fds = {{wakeFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
    for (const auto& g : glibFds) fds.push_back({g.fd, static_cast<short>(g.events), 0});
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
      if (ownsContext) g_main_context_release(context);
      throw std::runtime_error("poll");
    }
    if (ownsContext) {
      for (std::size_t i = 0; i < glibFds.size(); ++i) glibFds[i].revents = static_cast<gushort>(fds[i + 2].revents);
      if (g_main_context_check(context, priority, glibFds.data(), static_cast<gint>(glibFds.size())))
        g_main_context_dispatch(context);
      g_main_context_release(context);
    }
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
