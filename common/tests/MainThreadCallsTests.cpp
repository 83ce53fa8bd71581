// Calls from a worker thread that must run on the main thread: run in the main thread's own
// turns, or while the main thread waits for that worker, and refused once closed.
#include "common/MainThreadCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/ManualExecutor.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(MainThreadCalls, AWorkersCallRunsOnTheMainThreadInATurnOfItsOwn) {
  ManualExecutor main;
  MainThreadCalls calls(main);
  const auto mainThread = std::this_thread::get_id();
  std::optional<std::thread::id> ranOn;
  std::optional<int> answer;
  std::thread worker([&] {
    answer = calls.get<int>([&] {
      ranOn = std::this_thread::get_id();
      return 42;
    });
  });
  ASSERT_TRUE(main.waitForWork(5s));
  main.runUntilIdle();
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranOn, mainThread);
  // On the main thread itself a call runs at once.
  EXPECT_EQ(calls.get<int>([] { return 7; }), 7);
}

// The main thread waits for the worker while the worker waits for a call on the main thread:
// the wait runs that call, and neither waits for ever.
TEST(MainThreadCalls, TheMainThreadsWaitForTheWorkerRunsTheWorkersCalls) {
  ManualExecutor main;
  MainThreadCalls calls(main);
  std::atomic<bool> finished = false;
  int calledBack = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) calls.run([&] { ++calledBack; });
    finished = true;
    calls.wake();
  });
  // The executor is never run here.
  calls.waitUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(calledBack, 3);
}

TEST(MainThreadCalls, OnceClosedACallIsRefusedAndNeverRuns) {
  ManualExecutor main;
  auto calls = std::make_unique<MainThreadCalls>(main);
  bool ran = false;
  std::optional<bool> accepted;
  std::thread worker([&] { accepted = calls->run([&] { ran = true; }); });
  // The call waits for the main thread, which closes instead of running it.
  ASSERT_TRUE(main.waitForWork(5s));
  calls->close();
  worker.join();
  EXPECT_EQ(accepted, false);
  std::thread late([&] { accepted = calls->run([&] { ran = true; }); });
  late.join();
  EXPECT_EQ(accepted, false);
  EXPECT_FALSE(calls->run([&] { ran = true; }));
  // The posted turn finds nothing to run, also after the calls are gone.
  calls.reset();
  main.runUntilIdle();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kiv
