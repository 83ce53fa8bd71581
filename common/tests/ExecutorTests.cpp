#include "common/ManualExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(ManualExecutor, RunsWorkInDueOrderThenPostingOrder) {
  ManualExecutor ex;
  std::vector<std::string> trace;
  auto start = ex.now();
  auto at = [&](std::string name) {
    return [&, name] {
      trace.push_back(name + "@" + std::to_string((ex.now() - start) / 1ms));
    };
  };
  ex.postAfter(200ms, at("late"));
  ex.postAfter(100ms, at("t1"));
  ex.postAfter(100ms, at("t2"));
  ex.post(at("a"));
  ex.post([&] {
    trace.push_back("b");
    ex.post(at("posted-by-b"));  // runs in the same pass, after everything already queued
  });
  ex.post(at("c"));

  EXPECT_EQ(ex.runUntilIdle(), 4u);
  EXPECT_EQ(trace, (std::vector<std::string>{"a@0", "b", "c@0", "posted-by-b@0"}));
  trace.clear();

  // Timers run at their own due times; one that schedules more work inside the window sees
  // it run at its own time in the same advance.
  ex.postAfter(150ms, [&] {
    trace.push_back("mid");
    ex.postAfter(10ms, at("chained"));
  });
  ex.advance(300ms);
  EXPECT_EQ(trace, (std::vector<std::string>{"t1@100", "t2@100", "mid", "chained@160", "late@200"}));
  EXPECT_EQ(ex.now() - start, 300ms);
  EXPECT_EQ(ex.pendingCount(), 0u);
}

TEST(ManualExecutor, SixHundredSecondLimitFiresAtItsTimeOnlyUnlessCancelled) {
  ManualExecutor ex;
  int fired = 0;
  auto limit = ex.postAfter(600s, [&] { ++fired; });
  auto cancelled = ex.postAfter(600s, [&] { fired += 100; });
  cancelled.cancel();

  ex.advance(600s - 1ns);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(ex.pendingCount(), 1u);
  ex.advance(1ns);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(limit.isCancelled());
  ex.advance(3600s);
  EXPECT_EQ(fired, 1);

  // Cancelling from inside earlier work at the same instant still stops it.
  TaskHandle second;
  ex.post([&] { second.cancel(); });
  second = ex.postAfter(0s, [&] { fired += 10; });
  ex.runUntilIdle();
  EXPECT_EQ(fired, 1);
}

TEST(ManualExecutor, FractionalSecondsAndNegativeDelays) {
  ManualExecutor ex;
  EXPECT_EQ(durationFromSeconds(0.24), 240ms);
  EXPECT_EQ(durationFromSeconds(0.05), 50ms);
  bool ran = false;
  ex.postAfter(-5s, [&] { ran = true; });  // treated as due now
  ex.runUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(ManualExecutor, WorkPostedFromAnotherThreadIsRunOnTheDrivingThread) {
  ManualExecutor ex;
  std::thread::id ranOn;
  std::thread worker([&] { ex.post([&] { ranOn = std::this_thread::get_id(); }); });
  ASSERT_TRUE(ex.waitForWork(10s));
  worker.join();
  EXPECT_EQ(ex.runUntilIdle(), 1u);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Nothing due: the wait gives up.
  ex.postAfter(1s, [] {});
  EXPECT_FALSE(ex.waitForWork(1ms));
}

}  // namespace
}  // namespace kiv
