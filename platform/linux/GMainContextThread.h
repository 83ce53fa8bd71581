#pragma once
// A thread of its own that runs a GLib main context of its own, as an executor. Libraries that
// dispatch on a GLib main context (libatspi, see AtspiAccessibilityClient::dispatchOn) are
// given `context()`, so their connections are read, and their callbacks run, on this thread
// and never on the main thread's default context; work for them is posted here.
//
// The context is the thread's thread-default context while it runs (so GIO's asynchronous
// calls made from tasks here also answer here), and a GMainLoop runs it. Posted work runs at
// default priority beside the context's other sources, in the order it became due; work due
// at the same moment runs in the order it was posted. Idle sources (libatspi delivers its events
// from one) wait while work is due.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/DueTaskQueue.h"
#include "common/Executor.h"

struct _GMainContext;
struct _GMainLoop;
struct _GSource;

namespace kiv {

class GMainContextThread final : public Executor {
 public:
  // `name` names the thread for debuggers and `top` (Linux keeps its first 15 bytes).
  explicit GMainContextThread(std::string name);
  // Stops the loop after the task that runs now and joins the thread; work not yet run is
  // dropped. Never from the thread itself, which would wait for its own end.
  ~GMainContextThread() override;
  GMainContextThread(const GMainContextThread&) = delete;
  GMainContextThread& operator=(const GMainContextThread&) = delete;

  // From any thread, including this one. Once the destructor has begun, work is dropped.
  void post(Task task) override;
  TaskHandle postAfter(Duration delay, Task task) override;
  TimePoint now() const override { return Clock::now(); }

  // Whether the caller runs on this thread.
  bool isCurrent() const { return std::this_thread::get_id() == threadId_.load(); }
  // The context this thread runs; it lives as long as this object (longer where a library
  // holds a reference of its own).
  _GMainContext* context() const { return context_; }
  const std::string& name() const { return name_; }

 private:
  struct TaskSource;
  void run();
  // Runs the work due by the moment it starts; later work waits for the next dispatch, so the
  // context's other sources are not held off by work that keeps posting more.
  void runDue();
  // The next due time for the source's wait: none when nothing waits.
  std::optional<TimePoint> nextDue();

  std::string name_;
  _GMainContext* context_ = nullptr;
  _GMainLoop* loop_ = nullptr;
  _GSource* tasks_ = nullptr;
  std::mutex mutex_;
  DueTaskQueue queue_;
  bool stopping_ = false;
  std::atomic<std::thread::id> threadId_{};
  // Last: the thread starts once everything above is in place.
  std::thread thread_;
};

}  // namespace kiv
