#include "common/Processors.h"

#include "common/tests/PinnedToProcessors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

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

}  // namespace
}  // namespace kiv
