// Calls from a worker thread that must run on the main thread: run in the main thread's own
// turns, or while the main thread waits for that worker, and refused once closed.
#include "common/MainThreadCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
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

// Runs each posted task on a thread of its own, in order; the worker the main thread waits for.
class WorkerThread final : public Executor {
 public:
  WorkerThread() : thread_([this] { run(); }) {}
  ~WorkerThread() override {
    post({});
    thread_.join();
  }
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    changed_.notify_all();
  }
  TaskHandle postAfter(Duration, Task task) override {
    post(std::move(task));
    return {};
  }
  TimePoint now() const override { return Clock::now(); }

 private:
  void run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !tasks_.empty(); });
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      if (!task) return;
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  std::thread thread_;
};

// Work the main thread hands to the worker and waits for may itself call the main thread; from
// any other thread the same wait simply blocks.
TEST(MainThreadCalls, WaitingForWorkOnTheWorkerRunsItsCallsToTheMainThread) {
  ManualExecutor main;
  MainThreadCalls calls(main);
  WorkerThread worker;
  int onMain = 0;
  std::thread::id ranOn;
  calls.runOn(worker, [&] {
    ranOn = std::this_thread::get_id();
    calls.run([&] { ++onMain; });
  });
  EXPECT_EQ(onMain, 1);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  int fromElsewhere = 0;
  std::thread other([&] { calls.runOn(worker, [&] { ++fromElsewhere; }); });
  other.join();
  EXPECT_EQ(fromElsewhere, 1);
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
