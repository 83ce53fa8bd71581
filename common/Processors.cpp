#include "common/Processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace kiv {

namespace {

// The kernel's count of runnable tasks (the reader included), or none where /proc says nothing.
std::optional<int> runnableTasks() {
  std::ifstream stat("/proc/stat");
  std::string key;
  long long value = 0;
  while (stat >> key) {
    if (key == "procs_running" && stat >> value) return static_cast<int>(std::max(0LL, value));
    stat.ignore(1 << 16, '\n');
  }
  return std::nullopt;
}

}  // namespace

int activeProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int activeProcessorCount(int lowest, int highest) { return std::clamp(activeProcessorCount(), lowest, highest); }

int idleProcessorEstimate(int allowed, int online, int othersRunnable) {
  allowed = std::max(1, allowed);
  online = std::max(allowed, online);
  const long long others = std::max(0, othersRunnable);
  // Rounded up: a thread on a shared processor costs far more than one thread fewer.
  const long long busy = (others * allowed + online - 1) / online;
  return static_cast<int>(std::max(1LL, allowed - busy));
}

int idleProcessorCount() {
  const int allowed = activeProcessorCount();
  std::optional<int> lowest;
  for (int read = 0; read < 3; ++read) {
    if (read > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto tasks = runnableTasks();
    if (!tasks) break;
    lowest = lowest ? std::min(*lowest, *tasks) : *tasks;
  }
  if (!lowest) return allowed;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return idleProcessorEstimate(allowed, online > 0 ? static_cast<int>(online) : allowed, *lowest - 1);
}

}  // namespace kiv
