#pragma once
#include <sched.h>

#include <vector>

namespace kiv::testing {

// The processors in the calling thread's mask, in order.
inline std::vector<int> allowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
  return processors;
}

// Narrows the calling thread to its first `count` allowed processors, as taskset does to a
// process, and restores the mask afterwards.
class PinnedToProcessors {
 public:
  explicit PinnedToProcessors(int count) {
    sched_getaffinity(0, sizeof original_, &original_);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &original_)) {
        CPU_SET(cpu, &narrowed);
        ++taken;
      }
    }
    pinned_ = CPU_COUNT(&narrowed) == count && sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
  }
  ~PinnedToProcessors() { sched_setaffinity(0, sizeof original_, &original_); }
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t original_;
  bool pinned_ = false;
};

}  // namespace kiv::testing
