// The executor on a thread and GLib main context of its own: the order work runs in, delays,
// cancellation, posting from its own tasks, and what happens to work still queued when it ends.
#include "platform/linux/GMainContextThread.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Text that tasks on the executor's thread append to and the test reads.
class Trace {
 public:
  void add(const std::string& piece) {
    std::lock_guard lock(mutex_);
    text_ += piece;
  }
  std::string read() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Holds the executor's thread in a task until opened, so the test can queue work behind it.
class Gate {
 public:
  explicit Gate(GMainContextThread& executor) {
    std::promise<void> entered;
    executor.post([&entered, opened = open_.get_future().share()] {
      entered.set_value();
      opened.wait();
    });
    held_ = entered.get_future().wait_for(10s) == std::future_status::ready;
  }
  ~Gate() { open(); }
  bool held() const { return held_; }
  void open() {
    if (!opened_) open_.set_value();
    opened_ = true;
  }

 private:
  std::promise<void> open_;
  bool held_ = false;
  bool opened_ = false;
};

// Waits until the executor has run what was due before this call, and what that posted for now.
bool drain(GMainContextThread& executor) {
  for (int round = 0; round < 2; ++round) {
    auto done = std::make_shared<std::promise<void>>();
    executor.post([done] { done->set_value(); });
    if (done->get_future().wait_for(10s) != std::future_status::ready) return false;
  }
  return true;
}

// Sets a promise when dropped: shows when queued work is let go without running.
struct DropSignal {
  std::promise<void> dropped;
  ~DropSignal() { dropped.set_value(); }
};

TEST(GMainContextThread, RunsDueWorkInOrderOnItsOwnThreadAndContext) {
  GMainContextThread executor("kiv-test");
  Trace trace;
  Gate gate(executor);
  ASSERT_TRUE(gate.held());
  // Queued behind the gate, so all are due when it opens. Work a task posts for now runs after
  // the work already due; cancelled work never runs.
  executor.post([&] { trace.add("a"); });
  executor.post([&] {
    trace.add("b");
    executor.post([&] { trace.add("c"); });
  });
  executor.postAfter(0ms, [&] { trace.add("x"); }).cancel();
  executor.post([&] {
    // The thread, and its context as the thread-default one (where GIO's calls answer).
    const bool here = executor.isCurrent() && g_main_context_get_thread_default() == executor.context() &&
                      !g_main_context_is_owner(g_main_context_default());
    trace.add(here ? "d" : "?");
  });
  gate.open();
  ASSERT_TRUE(drain(executor));
  EXPECT_EQ(trace.read(), "abdc");
  EXPECT_FALSE(executor.isCurrent());
}

TEST(GMainContextThread, DelayedWorkRunsByDueTimeNeverBeforeIt) {
  GMainContextThread executor("kiv-test");
  Trace trace;
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> dueAndRan;
  {
    // Nothing runs while the work is posted and one of it cancelled.
    Gate gate(executor);
    ASSERT_TRUE(gate.held());
    // Posted latest-first: they run by due time.
    for (const auto& [delay, name] : {std::pair{60ms, "3"}, std::pair{30ms, "2"}, std::pair{0ms, "1"}}) {
      const auto due = Clock::now() + delay;
      executor.postAfter(delay, [&, due, name = std::string(name)] {
        {
          std::lock_guard lock(mutex);
          dueAndRan.emplace_back(due, Clock::now());
        }
        trace.add(name);
      });
    }
    auto cancelled = executor.postAfter(10ms, [&] { trace.add("x"); });
    std::thread([cancelled] { cancelled.cancel(); }).join();  // from another thread
    gate.open();
  }
  const auto deadline = Clock::now() + 10s;
  while (trace.read().size() < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(drain(executor));
  EXPECT_EQ(trace.read(), "123");
  std::lock_guard lock(mutex);
  for (const auto& [due, ran] : dueAndRan) EXPECT_GE(ran, due);
}

// A task that keeps posting more work for now must not hold off the context's other sources
// (libatspi's connections): each dispatch runs only what was due when it began.
TEST(GMainContextThread, WorkThatKeepsPostingLeavesTheContextsSourcesTheirTurn) {
  GMainContextThread executor("kiv-test");
  std::atomic<bool> sourceRan = false;
  std::atomic<int> rounds = 0;
  std::promise<void> finished;
  std::function<void()> again = [&] {
    if (sourceRan || ++rounds == 100000) {
      finished.set_value();
      return;
    }
    executor.post(again);
  };
  executor.post([&] {
    // At the priority of a D-Bus connection's source.
    GSource* source = g_timeout_source_new(0);
    g_source_set_callback(
        source, [](gpointer flag) -> gboolean {
          *static_cast<std::atomic<bool>*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &sourceRan, nullptr);
    g_source_attach(source, executor.context());
    g_source_unref(source);
    again();
  });
  ASSERT_EQ(finished.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(sourceRan);
  EXPECT_LT(rounds, 100);
}

// Ending it while a task runs: the task finishes, nothing queued runs after it (due or not),
// and what that task posts once the end has begun is dropped too.
TEST(GMainContextThread, EndingDropsQueuedWorkAndWhatRunningWorkPosts) {
  auto owned = std::make_unique<GMainContextThread>("kiv-test");
  GMainContextThread* executor = owned.get();
  Trace trace;
  std::promise<void> entered, resume;
  auto queued = std::make_shared<DropSignal>();
  auto droppedQueued = queued->dropped.get_future();
  auto late = std::make_shared<DropSignal>();
  auto droppedLate = late->dropped.get_future();
  executor->post([&, resumed = resume.get_future().share(), late = std::move(late)]() mutable {
    entered.set_value();
    resumed.wait();
    executor->post([&, late = std::move(late)] { trace.add("late"); });
    trace.add("running");
  });
  executor->post([&, queued] { trace.add("queued"); });
  executor->postAfter(1h, [&, queued] { trace.add("delayed"); });
  queued.reset();
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

  std::thread ending([&] { owned.reset(); });
  // Queued work is let go as the end begins, before the running task is done.
  EXPECT_EQ(droppedQueued.wait_for(10s), std::future_status::ready);
  resume.set_value();
  ending.join();
  EXPECT_EQ(droppedLate.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(trace.read(), "running");
}

TEST(GMainContextThread, EndsAtOnceWhenNothingRanYetAndNamesItsThread) {
  for (const auto& [name, seen] : {std::pair{"a11y", "a11y"}, std::pair{"accessibility-thread", "accessibility-t"}}) {
    {
      GMainContextThread idle(name);  // ended before its thread may even have started its loop
    }
    GMainContextThread executor(name);
    EXPECT_EQ(executor.name(), name);
    std::promise<std::string> threadName;
    executor.post([&] {
      char buffer[16] = {};
      ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
      threadName.set_value(buffer);
    });
    auto answer = threadName.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), seen);
  }
}

}  // namespace
}  // namespace kiv
