#include "common/ManualExecutor.h"

#include <algorithm>

namespace kiv {

namespace {
struct Later {
  template <class E>
  bool operator()(const E& a, const E& b) const {
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
  }
};
}  // namespace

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
  auto handle = TaskHandle::make();
  entries_.push_back(Entry{due, nextSequence_++, std::move(task), handle});
  std::push_heap(entries_.begin(), entries_.end(), Later{});
  workArrived_.notify_all();
  return handle;
}

bool ManualExecutor::takeDue(TimePoint limit, Entry& out) {
  while (!entries_.empty()) {
    if (entries_.front().due > limit) return false;
    std::pop_heap(entries_.begin(), entries_.end(), Later{});
    Entry e = std::move(entries_.back());
    entries_.pop_back();
    if (e.handle.isCancelled()) continue;
    out = std::move(e);
    return true;
  }
  return false;
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t ran = 0;
  for (;;) {
    Entry e;
    {
      std::lock_guard lock(mutex_);
      if (!takeDue(now_, e)) return ran;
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
      if (!takeDue(target, e)) {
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
  return workArrived_.wait_for(lock, timeout, [&] {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.due <= now_ && !e.handle.isCancelled(); });
  });
}

std::size_t ManualExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const Entry& e) { return !e.handle.isCancelled(); }));
}

}  // namespace kiv
