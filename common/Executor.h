#pragma once
// The main actor's executor: one thread that runs posted work in order, plus delayed work on a
// monotonic clock. The application runs it on its event loop; tests use ManualExecutor, whose
// clock only moves when the test says so.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace kiv {

// Refers to one posted or queued task. Cancelling is safe from any thread and at any
// time; work that has not started yet will not run. Copies refer to the same work. An empty
// handle refers to nothing and ignores cancel().
class TaskHandle {
 public:
  TaskHandle() = default;
  static TaskHandle make() { return TaskHandle(std::make_shared<std::atomic<bool>>(false)); }

  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool isCancelled() const { return cancelled_ && cancelled_->load(); }
  explicit operator bool() const { return cancelled_ != nullptr; }

 private:
  explicit TaskHandle(std::shared_ptr<std::atomic<bool>> flag) : cancelled_(std::move(flag)) {}
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

class Executor {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = std::chrono::nanoseconds;
  using Task = std::function<void()>;

  virtual ~Executor() = default;

  // Both are safe to call from any thread. Work runs on the executor's own thread, in the
  // order it became due; work due at the same moment runs in the order it was posted.
  virtual void post(Task task) = 0;
  virtual TaskHandle postAfter(Duration delay, Task task) = 0;

  // The executor's monotonic clock.
  virtual TimePoint now() const = 0;
};

// Delays are often given in seconds with a fraction (0.24 s, 0.05 s).
inline Executor::Duration durationFromSeconds(double seconds) {
  return std::chrono::duration_cast<Executor::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace kiv
