#include "platform/linux/BusObserverRun.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>

namespace kiv {

BusObserverRun::~BusObserverRun() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool BusObserverRun::start(std::function<void()> observe) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  thread_ = std::thread(std::move(observe));
  return true;
}

void BusObserverRun::stop() {
  active = false;
  requestStop();
  if (thread_.joinable()) thread_.join();
}

void BusObserverRun::wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void BusObserverRun::waitForBus(sd_bus* bus) const {
  pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakeFd_, POLLIN, 0}};
  int timeout = -1;
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUsec = std::uint64_t(now.tv_sec) * 1000000u + std::uint64_t(now.tv_nsec) / 1000u;
    timeout = until <= nowUsec ? 0 : static_cast<int>(std::min<std::uint64_t>((until - nowUsec + 999) / 1000, INT_MAX));
  }
  if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
  }
}

}  // namespace kiv
