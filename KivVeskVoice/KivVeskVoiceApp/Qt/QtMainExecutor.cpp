#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtMainExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kiv {

QtMainExecutor::QtMainExecutor() : context_(std::make_unique<QObject>()) {
  timer_ = new QTimer(context_.get());
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { drain(); });
}

// Queued wake-ups addressed to the context are dropped with it.
QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(Task task) { postAfter(Duration::zero(), std::move(task)); }

TaskHandle QtMainExecutor::postAfter(Duration delay, Task task) {
  TaskHandle handle;
  {
    std::lock_guard lock(mutex_);
    handle = queue_.push(now() + std::max(delay, Duration::zero()), std::move(task));
  }
  wake();
  return handle;
}

std::size_t QtMainExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.pendingCount();
}

void QtMainExecutor::wake() {
  // One queued drain covers every post made before it runs.
  if (wakePending_.exchange(true)) return;
  QMetaObject::invokeMethod(context_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void QtMainExecutor::drain() {
  wakePending_.store(false);
  // Work that the drained work posts for now runs in this same turn: an answer posted by a task
  // (an insertion's result) would otherwise wait behind every repaint that task caused. A
  // round takes only what is due when it starts, and the rounds are few, so work that keeps
  // posting itself still lets the event loop run.
  for (int round = 0; round < maximumRoundsPerTurn; ++round) {
    const auto limit = now();
    bool ran = false;
    for (;;) {
      DueTaskQueue::Entry entry;
      {
        std::lock_guard lock(mutex_);
        if (!queue_.takeDue(limit, entry)) break;
      }
      ran = true;
      if (!entry.handle.isCancelled()) entry.task();
    }
    if (!ran) break;
  }
  std::optional<TimePoint> next;
  {
    std::lock_guard lock(mutex_);
    next = queue_.nextDue();
  }
  if (!next) {
    timer_->stop();
    return;
  }
  // Rounded up, so the timer never fires just before the work is due.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now());
  timer_->start(static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 24 * 3600 * 1000)));
}

}  // namespace kiv
