#include "common/Processors.h"

#include "common/tests/PinnedToProcessors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using kiv::testing::PinnedToProcessors;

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

TEST(IdleProcessorEstimate, LeavesOutTheShareOfTheAllowedProcessorsThatOtherWorkKeepsBusy) {
  struct Case {
    int allowed, online, others, expected;
  };
  const Case cases[] = {
      {4, 4, 0, 4},   // an idle machine
      {4, 4, 1, 3},   // one other task takes a processor
      {4, 8, 1, 3},   // half a processor's share is a whole one
      {4, 8, 4, 2},   // four tasks over eight processors: two of ours
      {4, 8, 9, 1},   // a build on every processor: one thread, never none
      {1, 8, 0, 1},
      {4, 2, 0, 4},   // a count of online processors below the allowed one is not believed
      {4, 8, -3, 4},  // nor a negative count of tasks
      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idleProcessorEstimate(c.allowed, c.online, c.others), c.expected)
        << c.allowed << " allowed, " << c.online << " online, " << c.others << " others";
  }
}

TEST(IdleProcessorCount, DropsWhileOtherThreadsKeepTheAllowedProcessorsBusy) {
  const int allowed = activeProcessorCount();
  const int idle = idleProcessorCount();
  EXPECT_GE(idle, 1);
  EXPECT_LE(idle, allowed);
  if (allowed < 2) GTEST_SKIP() << "needs two processors";
  std::atomic<bool> stop = false;
  std::vector<std::thread> spinners;
  for (int i = 0; i < allowed; ++i) {
    spinners.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const int busy = idleProcessorCount();
  stop = true;
  for (auto& thread : spinners) thread.join();
  EXPECT_LT(busy, allowed);
}

}  // namespace
}  // namespace kiv
