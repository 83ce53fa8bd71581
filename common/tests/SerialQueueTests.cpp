#include "common/Generation.h"
#include "testsupport/ExecutorPump.h"
#include "common/ManualExecutor.h"
#include "common/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Runs the executor until `done` holds, waiting for work posted by other threads.
template <class Pred>
bool runUntil(ManualExecutor& ex, Pred done) {
  return testsupport::pumpUntil(ex, done, 10s, 100ms);
}

TEST(SerialQueue, RunsWorkInOrderOffTheMainThreadAndDeliversResultsOnIt) {
  ManualExecutor main;
  SerialQueue queue("inference");
  std::vector<int> results;
  std::vector<std::thread::id> workThreads;
  const auto mainThread = std::this_thread::get_id();
  for (int i = 0; i < 5; ++i) {
    queue.async(main, [&, i] {
      workThreads.push_back(std::this_thread::get_id());  // only the queue's thread touches it
      EXPECT_TRUE(queue.isCurrent());
      return i * i;
    }, [&](int r) {
      EXPECT_EQ(std::this_thread::get_id(), mainThread);
      results.push_back(r);
    });
  }
  ASSERT_TRUE(runUntil(main, [&] { return results.size() == 5; }));
  EXPECT_EQ(results, (std::vector<int>{0, 1, 4, 9, 16}));
  for (auto id : workThreads) EXPECT_NE(id, mainThread);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, LateResultOfAnEarlierGenerationIsDropped) {
  ManualExecutor main;
  SerialQueue queue("transcription");
  Generation generation;
  std::vector<std::string> delivered;
  std::promise<void> release;
  auto released = release.get_future().share();

  auto first = generation.next();
  queue.async(main, [released] {
    released.wait();  // still working when the session moves on
    return std::string("old");
  }, generation.guard(first, [&](std::string text) { delivered.push_back(text); }));

  auto second = generation.next();
  EXPECT_FALSE(generation.isCurrent(first));
  queue.async(main, [] { return std::string("new"); },
              generation.guard(second, [&](std::string text) { delivered.push_back(text); }));
  release.set_value();

  ASSERT_TRUE(runUntil(main, [&] { return !delivered.empty(); }));
  main.runUntilIdle();
  EXPECT_EQ(delivered, (std::vector<std::string>{"new"}));
}

TEST(SerialQueue, GuardedCallbackOutlivingItsOwnerDoesNothing) {
  bool called = false;
  std::function<void()> callback;
  {
    Generation owner;
    callback = owner.guard(owner.next(), [&] { called = true; });
  }
  callback();
  EXPECT_FALSE(called);
}

TEST(SerialQueue, CancelledWorkIsNotDeliveredAndRunningWorkSeesTheCancellation) {
  ManualExecutor main;
  SerialQueue queue("hashing");
  std::atomic<bool> started{false};
  bool delivered = false;
  auto running = queue.async(main, [&](const TaskHandle& self) {
    started = true;
    while (!self.isCancelled()) std::this_thread::yield();
    return 1;
  }, [&](int) { delivered = true; });
  std::atomic<bool> skippedRan{false};
  auto skipped = queue.async(main, [&] { skippedRan = true; }, [&] { delivered = true; });
  skipped.cancel();

  while (!started) std::this_thread::yield();
  running.cancel();
  std::promise<void> drained;
  queue.async([&] { drained.set_value(); });
  drained.get_future().wait();
  main.runUntilIdle();
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(skippedRan);
}

TEST(SerialQueue, DestructionFinishesQueuedWork) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue("persistence");
    for (int i = 0; i < 20; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran, 20);
}

}  // namespace
}  // namespace kiv
