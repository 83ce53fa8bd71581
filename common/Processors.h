#pragma once
// How many processors this process may run on: its affinity mask, which taskset, cpusets and
// containers narrow. std::thread::hardware_concurrency() counts the machine's processors
// instead, and inference threads that outnumber the allowed cores spin at their barriers.
namespace kiv {

// At least 1. Read from the calling thread, whose mask new threads inherit.
int activeProcessorCount();

// activeProcessorCount() clamped to [lowest, highest].
int activeProcessorCount(int lowest, int highest);

// How many of the processors this process may run on are free now: the allowed processors less
// their share of the tasks that other work keeps runnable on the machine (the kernel's count,
// less the caller, the lowest of three reads a millisecond apart so a passing spike does not
// count). At least 1. Inference threads wait for each other at every step, so one thread that
// shares its processor with a build holds all the others back: on 4 allowed processors of a
// busy 8-processor machine, 4 threads took ten times as long as 1.
int idleProcessorCount();

// The estimate behind idleProcessorCount(): `allowed` processors, `online` on the machine,
// `othersRunnable` tasks of other work runnable across them, spread evenly; a share of a
// processor counts as a whole one. At least 1.
int idleProcessorEstimate(int allowed, int online, int othersRunnable);

}  // namespace kiv
