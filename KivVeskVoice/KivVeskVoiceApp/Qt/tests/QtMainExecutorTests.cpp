#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtMainExecutor.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using testing::processEventsUntil;

class QtMainExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::offscreenApplication(); }
  std::vector<int> ran;
};

TEST_F(QtMainExecutorTest, RunsPostedWorkInOrderOnTheEventLoop) {
  QtMainExecutor executor;
  for (int i = 0; i < 5; ++i) executor.post([this, i] { ran.push_back(i); });
  // Work posted by work runs after what was already queued.
  executor.post([&] { executor.post([this] { ran.push_back(99); }); });
  executor.post([this] { ran.push_back(5); });
  EXPECT_TRUE(ran.empty()) << "nothing runs before the event loop does";
  ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 7; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 99}));
}

TEST_F(QtMainExecutorTest, WorkPostedByWorkRunsBeforeWaitingEventsButNeverStarvesThem) {
  QtMainExecutor executor;
  QObject receiver;
  // A repaint queued by the first task must not hold back the answer that task posts.
  executor.post([&] {
    QMetaObject::invokeMethod(&receiver, [this] { ran.push_back(-1); }, Qt::QueuedConnection);
    executor.post([&] { executor.post([this] { ran.push_back(2); }); });
    ran.push_back(1);
  });
  ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, -1}));

  // Work that keeps posting itself runs a few rounds per turn, and queued events still run.
  ran.clear();
  bool eventRan = false;
  std::function<void()> again = [&] {
    ran.push_back(0);
    if (!eventRan) executor.post(again);
  };
  QMetaObject::invokeMethod(&receiver, [&] { eventRan = true; }, Qt::QueuedConnection);
  executor.post(again);
  ASSERT_TRUE(processEventsUntil([&] { return eventRan; }));
  processEventsUntil([&] { return executor.pendingCount() == 0; });
  EXPECT_GE(ran.size(), 1u);
}

TEST_F(QtMainExecutorTest, DelayedWorkRunsByDueTimeAndCancelledWorkNever) {
  QtMainExecutor executor;
  executor.postAfter(30ms, [this] { ran.push_back(3); });
  auto cancelled = executor.postAfter(10ms, [this] { ran.push_back(-1); });
  executor.postAfter(10ms, [this] { ran.push_back(2); });
  executor.post([this] { ran.push_back(1); });
  cancelled.cancel();
  ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(executor.pendingCount(), 0u);

  // Cancelling from inside earlier work stops later work of the same turn.
  TaskHandle later;
  executor.post([&] { later.cancel(); });
  later = executor.postAfter(0ms, [this] { ran.push_back(-2); });
  ASSERT_TRUE(processEventsUntil([&] { return executor.pendingCount() == 0; }));
  processEventsUntil([] { return false; }, 20ms);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(QtMainExecutorTest, TakesWorkFromOtherThreadsAndRunsItOnTheMainThread) {
  QtMainExecutor executor;
  const auto mainThread = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::pair<int, int>> seen;  // (thread, sequence)
  bool allOnMain = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        executor.post([&, t, i] {
          if (std::this_thread::get_id() != mainThread) allOnMain = false;
          std::lock_guard lock(mutex);
          seen.emplace_back(t, i);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(processEventsUntil([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 200;
  }));
  EXPECT_TRUE(allOnMain);
  // Each thread's work keeps its own order.
  std::vector<int> next(4, 0);
  for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++);
}

TEST_F(QtMainExecutorTest, QueuedWorkDiesWithTheExecutor) {
  auto executor = std::make_unique<QtMainExecutor>();
  executor->post([this] { ran.push_back(1); });
  executor->postAfter(5ms, [this] { ran.push_back(2); });
  executor.reset();
  processEventsUntil([] { return false; }, 30ms);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace kiv
