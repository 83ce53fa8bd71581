#pragma once
// An executor driven by the test itself. Its clock is virtual: it starts at an arbitrary epoch
// and moves only through advance(), so a 600 s limit is reached in microseconds. Work posted
// from other threads (a serial queue's results, a download's callbacks) is queued like any
// other; waitForWork() lets the test block until some arrives.
#include "common/DueTaskQueue.h"
#include "common/Executor.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kiv {

class ManualExecutor final : public Executor {
 public:
  ManualExecutor();

  void post(Task task) override;
  TaskHandle postAfter(Duration delay, Task task) override;
  TimePoint now() const override;

  // Runs, on the calling thread, everything due by now(), including work that this work posts
  // for now. Returns the number of tasks run.
  std::size_t runUntilIdle();

  // Moves the clock forward by `delay`, running each task at its own due time (now() reads
  // that time while it runs), then everything due at the end.
  std::size_t advance(Duration delay);

  // Blocks for up to `timeout` of real time until some work is due by now(). Returns whether
  // there is.
  bool waitForWork(std::chrono::milliseconds timeout);

  // Work not yet run and not cancelled, due now or later.
  std::size_t pendingCount() const;

 private:
  using Entry = DueTaskQueue::Entry;
  TaskHandle enqueue(TimePoint due, Task task);

  mutable std::mutex mutex_;
  std::condition_variable workArrived_;
  DueTaskQueue queue_;
  TimePoint now_;
};

}  // namespace kiv
