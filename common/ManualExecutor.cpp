#include "common/ManualExecutor.h"

#include <algorithm>

namespace kiv {

// A fixed, far-from-zero epoch, so that code subtracting durations from now() stays positive.
ManualExecutor::ManualExecutor() : now_(TimePoint(std::chrono::hours(24 * 365))) {}

void ManualExecutor::post(Task task) {
  std::lock_guard lock(mutex_);
  enqueue(now_, std::move(task));
}

TaskHandle ManualExecutor::postAfter(Duration delay, Task task) {
  std::lock_guard lock(mutex_);
  return enqueue(now_ + std::max(delay, Duration::zero()), std::move(task));
}

Executor::TimePoint ManualExecutor::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

TaskHandle ManualExecutor::enqueue(TimePoint due, Task task) {
  auto handle = queue_.push(due, std::move(task));
  workArrived_.notify_all();
  return handle;
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t ran = 0;
  for (;;) {
    Entry e;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.takeDue(now_, e)) return ran;
    }
    e.task();
    ++ran;
  }
}

std::size_t ManualExecutor::advance(Duration delay) {
  TimePoint target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + std::max(delay, Duration::zero());
  }
  std::size_t ran = 0;
  for (;;) {
    Entry e;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.takeDue(target, e)) {
        now_ = target;
        break;
      }
      now_ = std::max(now_, e.due);
    }
    e.task();
    ++ran;
  }
  return ran + runUntilIdle();
}

bool ManualExecutor::waitForWork(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return workArrived_.wait_for(lock, timeout, [&] { return queue_.hasDue(now_); });
}

std::size_t ManualExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.pendingCount();
}

}  // namespace kiv
