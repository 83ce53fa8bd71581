#pragma once
// Work that waits for its due time on an executor's clock: taken earliest first and, at equal
// times, in the order it was posted; cancelled work is skipped. Not synchronized: the
// executor that owns it locks around every call.
#include "common/Executor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

class DueTaskQueue {
 public:
  using TimePoint = Executor::TimePoint;
  using Task = Executor::Task;
  struct Entry {
    TimePoint due;
    std::uint64_t sequence = 0;
    Task task;
    TaskHandle handle;
  };

  TaskHandle push(TimePoint due, Task task) {
    auto handle = TaskHandle::make();
    entries_.push_back(Entry{due, nextSequence_++, std::move(task), handle});
    std::push_heap(entries_.begin(), entries_.end(), Later{});
    return handle;
  }

  // Takes the earliest entry due by `limit`.
  bool takeDue(TimePoint limit, Entry& out) {
    while (auto due = nextDue()) {
      if (*due > limit) return false;
      std::pop_heap(entries_.begin(), entries_.end(), Later{});
      out = std::move(entries_.back());
      entries_.pop_back();
      return true;
    }
    return false;
  }

  // When the earliest entry falls due; none when nothing waits.
  std::optional<TimePoint> nextDue() {
    while (!entries_.empty() && entries_.front().handle.isCancelled()) {
      std::pop_heap(entries_.begin(), entries_.end(), Later{});
      entries_.pop_back();
    }
    if (entries_.empty()) return std::nullopt;
    return entries_.front().due;
  }

  bool hasDue(TimePoint limit) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.due <= limit && !e.handle.isCancelled(); });
  }

  std::size_t pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.handle.isCancelled(); }));
  }

 private:
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };
  std::vector<Entry> entries_;  // a heap ordered by (due, sequence)
  std::uint64_t nextSequence_ = 0;
};

}  // namespace kiv
