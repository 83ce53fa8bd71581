#include "common/Processors.h"

#include "common/tests/PinnedToProcessors.h"
#include "common/tests/SpinnerProcess.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using kiv::testing::allowedProcessors;
using kiv::testing::PinnedToProcessors;
using kiv::testing::SpinnerProcess;

TEST(ActiveProcessorCount, CountsTheProcessorsThisProcessMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(activeProcessorCount(), CPU_COUNT(&allowed));
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "needs two processors";

  PinnedToProcessors two(2);
  ASSERT_TRUE(two.pinned());
  EXPECT_EQ(activeProcessorCount(), 2);
  EXPECT_EQ(activeProcessorCount(1, 4), 2);
  EXPECT_EQ(activeProcessorCount(3, 8), 3);
  // Threads started now inherit the narrowed mask.
  int seen = 0;
  std::thread([&] { seen = activeProcessorCount(); }).join();
  EXPECT_EQ(seen, 2);
  {
    PinnedToProcessors one(1);
    ASSERT_TRUE(one.pinned());
    EXPECT_EQ(activeProcessorCount(1, 4), 1);
    EXPECT_EQ(activeProcessorCount(2, 8), 2);
  }
}

// Once the kernel has `spinner` runnable on `processor`.
bool runsOn(const SpinnerProcess& spinner, int processor) {
  for (int read = 0; read < 500; ++read) {
    for (const RunnableTask& task : othersRunnableTasks())
      if (task.process == spinner.pid() && task.processor == processor) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

cpu_set_t setOf(std::initializer_list<int> processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : processors) CPU_SET(cpu, &set);
  return set;
}

TEST(FreeProcessorEstimate, CountsOnlyTasksQueuedOnTheAllowedProcessors) {
  struct Case {
    const char* what;
    std::vector<RunnableTask> others;
    int expected;
  };
  const cpu_set_t allowed = setOf({0, 1, 2, 3});
  const Case cases[] = {
      {"nothing else runs", {}, 4},
      {"one task on an allowed processor", {{10, 2}}, 3},
      {"tasks on processors outside the mask", {{10, 4}, {11, 5}, {12, 6}, {13, 7}}, 4},
      {"two tasks queued on one allowed processor hold two", {{10, 1}, {11, 1}}, 2},
      {"a build on every processor", {{10, 0}, {11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 0}}, 1},
      {"a processor number the mask cannot hold", {{10, -1}, {11, CPU_SETSIZE}}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(freeProcessorEstimate(allowed, c.others), c.expected) << c.what;
  EXPECT_EQ(freeProcessorEstimate(setOf({}), {}), 1) << "an empty mask";
}

// The thread count a transcription takes follows the affinity mask; load on processors outside
// it and this program's own busy threads leave it alone; another program's task on an allowed
// processor takes one away.
TEST(FreeProcessorCount, FollowsTheMaskAndIgnoresLoadElsewhereAndThisProgramsOwnThreads) {
  const std::vector<int> all = allowedProcessors();
  if (all.size() < 3) GTEST_SKIP() << "needs three processors";
  PinnedToProcessors two(2);
  ASSERT_TRUE(two.pinned());
  const int first = all[0], second = all[1], outside = all[2];
  const cpu_set_t mask = setOf({first, second});
  EXPECT_GE(freeProcessorCount(), 1);
  EXPECT_LE(freeProcessorCount(), 2);

  // This program's own threads spin on both allowed processors: the scan never lists them.
  std::atomic<bool> stop = false;
  std::vector<std::thread> own;
  for (int i = 0; i < 2; ++i) {
    own.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  // Another program spins on a processor outside the mask: listed, and not counted.
  SpinnerProcess elsewhere(outside);
  ASSERT_GT(elsewhere.pid(), 0);
  ASSERT_TRUE(runsOn(elsewhere, outside));
  const std::vector<RunnableTask> seen = othersRunnableTasks();
  for (const RunnableTask& task : seen) EXPECT_NE(task.process, ::getpid()) << "on processor " << task.processor;
  std::vector<RunnableTask> withoutIt;
  for (const RunnableTask& task : seen)
    if (task.process != elsewhere.pid()) withoutIt.push_back(task);
  EXPECT_EQ(freeProcessorEstimate(mask, seen), freeProcessorEstimate(mask, withoutIt));

  // Another program spins on one of the two: one is left.
  SpinnerProcess inside(second);
  ASSERT_GT(inside.pid(), 0);
  ASSERT_TRUE(runsOn(inside, second));
  EXPECT_EQ(freeProcessorCount(), 1);
  stop = true;
  for (auto& thread : own) thread.join();

  // One allowed processor: one thread, whatever runs.
  PinnedToProcessors one(1);
  ASSERT_TRUE(one.pinned());
  EXPECT_EQ(freeProcessorCount(), 1);
}

}  // namespace
}  // namespace kiv
