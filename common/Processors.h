#pragma once
// How many processors this process may run on: its affinity mask, which taskset, cpusets and
// containers narrow. std::thread::hardware_concurrency() counts the machine's processors
// instead, and inference threads that outnumber the allowed cores spin at their barriers.
namespace kiv {

// At least 1. Read from the calling thread, whose mask new threads inherit.
int activeProcessorCount();

// activeProcessorCount() clamped to [lowest, highest].
int activeProcessorCount(int lowest, int highest);

}  // namespace kiv
