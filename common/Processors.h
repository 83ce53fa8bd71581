#pragma once
// How many processors this process may run on: its affinity mask, which taskset, cpusets and
// containers narrow. std::thread::hardware_concurrency() counts the machine's processors
// instead, and inference threads that outnumber the allowed cores spin at their barriers.
#include <sched.h>
#include <sys/types.h>

#include <vector>

namespace kiv {

// At least 1. Read from the calling thread, whose mask new threads inherit.
int activeProcessorCount();

// activeProcessorCount() clamped to [lowest, highest].
int activeProcessorCount(int lowest, int highest);

// A task of another process that the kernel has runnable now, and the processor whose queue it
// is on (the one it last ran on).
struct RunnableTask {
  pid_t process = 0;
  int processor = -1;
};

// Every runnable task of every process but this one, read from /proc/<pid>/task/<tid>/stat.
// Costs about 20 µs a task on a busy machine.
std::vector<RunnableTask> othersRunnableTasks();

// How many of the processors in `allowed` the tasks in `others` leave free: each task on one of
// them holds one processor. Tasks queued on other processors do not count, whatever their masks:
// the kernel keeps them there while those processors are theirs. At least 1.
int freeProcessorEstimate(const cpu_set_t& allowed, const std::vector<RunnableTask>& others);

// The processors this process may run on that other programs leave free now: its affinity mask,
// less one for each task of another process that is runnable on one of them (the lower of two
// reads a millisecond apart, so a passing wake-up does not count). This process's own threads
// never count. At least 1. Inference threads wait for each other at every step, so one thread
// that shares its processor with a build holds all the others back. Skips the scan when the
// kernel says nothing but the caller runs.
int freeProcessorCount();

}  // namespace kiv
