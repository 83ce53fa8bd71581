#pragma once
// The main actor's executor in the application: work runs on Qt's event loop, in the thread
// that made the executor (the GUI thread). post() and postAfter() are safe from any thread;
// work due at the same moment runs in the order it was posted, and cancelled work never runs.
// Work posted by running work for now runs in the same turn, before the events waiting in Qt's
// queue, for a few rounds at most.
#include "common/DueTaskQueue.h"
#include "common/Executor.h"

#include <atomic>
#include <memory>
#include <mutex>

class QObject;
class QTimer;

namespace kiv {

class QtMainExecutor final : public Executor {
 public:
  QtMainExecutor();
  ~QtMainExecutor() override;
  QtMainExecutor(const QtMainExecutor&) = delete;
  QtMainExecutor& operator=(const QtMainExecutor&) = delete;

  void post(Task task) override;
  TaskHandle postAfter(Duration delay, Task task) override;
  TimePoint now() const override { return Clock::now(); }

  // Work not yet run and not cancelled.
  std::size_t pendingCount() const;

 private:
  void wake();
  void drain();

  static constexpr int maximumRoundsPerTurn = 8;

  std::unique_ptr<QObject> context_;
  QTimer* timer_ = nullptr;  // owned by context_
  mutable std::mutex mutex_;
  DueTaskQueue queue_;
  std::atomic<bool> wakePending_{false};
};

}  // namespace kiv
