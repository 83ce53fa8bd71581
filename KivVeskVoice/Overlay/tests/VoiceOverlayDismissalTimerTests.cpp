#include "KivVeskVoice/Overlay/VoiceOverlayDismissalTimer.h"
#include "common/ManualExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(VoiceOverlayDismissalTimerTest, OnlyTheLatestScheduleRunsAtItsOwnTime) {
  ManualExecutor executor;
  const auto start = executor.now();
  std::vector<std::pair<int, Executor::Duration>> ran;
  VoiceOverlayDismissalTimer timer(executor);

  timer.schedule(1400ms, [&] { ran.push_back({1, executor.now() - start}); });
  executor.advance(1s);
  timer.schedule(1400ms, [&] { ran.push_back({2, executor.now() - start}); });
  executor.advance(10s);
  EXPECT_EQ(ran, (std::vector<std::pair<int, Executor::Duration>>{{2, 2400ms}}));

  // Cancelled before it is due, a dismissal does nothing; a new one can follow.
  timer.schedule(4s, [&] { ran.push_back({3, executor.now() - start}); });
  executor.advance(3s);
  timer.cancel();
  executor.advance(10s);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(VoiceOverlayDismissalTimerTest, DroppingTheTimerRunsNothing) {
  ManualExecutor executor;
  bool ran = false;
  {
    VoiceOverlayDismissalTimer timer(executor);
    timer.schedule(1400ms, [&] { ran = true; });
  }
  executor.advance(10s);
  EXPECT_FALSE(ran);
}

// An executor that has already taken its work off the queue when the cancel comes: it runs
// whatever it was given, so only the timer's own check at wake-up can stop the action.
class TakenWorkExecutor final : public Executor {
 public:
  void post(Task task) override { tasks.push_back(std::move(task)); }
  TaskHandle postAfter(Duration, Task task) override {
    tasks.push_back(std::move(task));
    return TaskHandle::make();
  }
  TimePoint now() const override { return {}; }
  void runAll() {
    for (auto& task : std::exchange(tasks, {})) task();
  }
  std::vector<Task> tasks;
};

TEST(VoiceOverlayDismissalTimerTest, CancellationIsCheckedWhenTheDelayEnds) {
  TakenWorkExecutor executor;
  int ran = 0;
  std::optional<VoiceOverlayDismissalTimer> timer(std::in_place, executor);
  timer->schedule(1s, [&] { ran += 1; });
  timer->schedule(1s, [&] { ran += 10; });
  timer->schedule(1s, [&] { ran += 100; });
  timer->cancel();
  timer->schedule(1s, [&] { ran += 1000; });
  timer.reset();
  executor.runAll();
  EXPECT_EQ(ran, 0);

  timer.emplace(executor);
  timer->schedule(1s, [&] { ran += 1; });
  timer->schedule(1s, [&] { ran += 10; });
  executor.runAll();
  EXPECT_EQ(ran, 10);
}

}  // namespace
}  // namespace kiv
