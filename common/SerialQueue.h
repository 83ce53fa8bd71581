#pragma once
// The isolation of an actor: one worker thread that runs its work one task at a time, in the
// order it was queued. Results go back to the main executor; whoever receives them checks its
// generation token there (see Generation), since a result may arrive after its session ended.
#include "common/Executor.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace kiv {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs the work already queued, then stops the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  // Queues `work`; safe from any thread, including the queue's own.
  void async(std::function<void()> work);

  // Runs `work` on this queue, then posts `done` with its result to `main`. `work` may take the
  // returned handle (const TaskHandle&) to notice cancellation while it runs. Once the handle is
  // cancelled, work that has not started is skipped and `done` is not called. `main` must
  // outlive the queue.
  template <class Work, class Done>
  TaskHandle async(Executor& main, Work work, Done done);

  // True on the queue's own thread.
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

template <class Work, class Done>
TaskHandle SerialQueue::async(Executor& main, Work work, Done done) {
  auto handle = TaskHandle::make();
  async([&main, handle, work = std::move(work), done = std::move(done)]() mutable {
    if (handle.isCancelled()) return;
    auto invoke = [&] {
      if constexpr (std::is_invocable_v<Work&, const TaskHandle&>)
        return work(handle);
      else
        return work();
    };
    using Result = decltype(invoke());
    if constexpr (std::is_void_v<Result>) {
      invoke();
      main.post([handle, done = std::move(done)]() mutable {
        if (!handle.isCancelled()) done();
      });
    } else {
      main.post([handle, done = std::move(done), result = invoke()]() mutable {
        if (!handle.isCancelled()) done(std::move(result));
      });
    }
  });
  return handle;
}

}  // namespace kiv
