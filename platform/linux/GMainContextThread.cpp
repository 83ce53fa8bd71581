#include "platform/linux/GMainContextThread.h"

#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <limits>

namespace kiv {

// The posted work as a source of the context: ready once the earliest task falls due.
struct GMainContextThread::TaskSource {
  GSource source;
  GMainContextThread* owner;

  static gint waitMilliseconds(GMainContextThread* owner, bool& ready) {
    const auto due = owner->nextDue();
    ready = false;
    if (!due) return -1;
    const auto left = *due - Clock::now();
    if (left <= Duration::zero()) {
      ready = true;
      return 0;
    }
    // Rounded up, so the context never wakes before the work is due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<gint>(std::min<std::int64_t>(ms, std::numeric_limits<gint>::max()));
  }
  static gboolean prepare(GSource* source, gint* timeout) {
    bool ready = false;
    *timeout = waitMilliseconds(reinterpret_cast<TaskSource*>(source)->owner, ready);
    return ready;
  }
  static gboolean check(GSource* source) {
    bool ready = false;
    waitMilliseconds(reinterpret_cast<TaskSource*>(source)->owner, ready);
    return ready;
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<TaskSource*>(source)->owner->runDue();
    return G_SOURCE_CONTINUE;
  }
  static GSourceFuncs funcs;
};

GSourceFuncs GMainContextThread::TaskSource::funcs = {&TaskSource::prepare, &TaskSource::check,
                                                      &TaskSource::dispatch, nullptr, nullptr, nullptr};

GMainContextThread::GMainContextThread(std::string name)
    : name_(std::move(name)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  tasks_ = g_source_new(&TaskSource::funcs, sizeof(TaskSource));
  reinterpret_cast<TaskSource*>(tasks_)->owner = this;
  g_source_set_name(tasks_, "kiv posted work");
  g_source_attach(tasks_, context_);
  thread_ = std::thread([this] { run(); });
}

GMainContextThread::~GMainContextThread() {
  {
    // Let go at once, outside the lock: a task's captures may post as they go.
    DueTaskQueue dropped;
    std::lock_guard lock(mutex_);
    stopping_ = true;
    std::swap(dropped, queue_);
  }
  // Quit from inside the loop: a quit sent before the thread entered g_main_loop_run would be
  // lost, a source waits for the loop to run.
  GSource* quit = g_idle_source_new();
  g_source_set_priority(quit, G_PRIORITY_HIGH);
  g_source_set_callback(
      quit, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  g_source_unref(quit);
  thread_.join();
  g_source_destroy(tasks_);
  g_source_unref(tasks_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void GMainContextThread::run() {
  threadId_ = std::this_thread::get_id();
  ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

void GMainContextThread::post(Task task) { postAfter(Duration::zero(), std::move(task)); }

TaskHandle GMainContextThread::postAfter(Duration delay, Task task) {
  TaskHandle handle;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      // Dropped; the handle still answers cancel() as any other.
      return TaskHandle::make();
    }
    handle = queue_.push(now() + std::max(delay, Duration::zero()), std::move(task));
  }
  // The context recomputes its wait with the new work in view.
  g_main_context_wakeup(context_);
  return handle;
}

std::optional<Executor::TimePoint> GMainContextThread::nextDue() {
  std::lock_guard lock(mutex_);
  return queue_.nextDue();
}

void GMainContextThread::runDue() {
  const auto limit = now();
  for (;;) {
    DueTaskQueue::Entry due;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || !queue_.takeDue(limit, due)) return;
    }
    if (!due.handle.isCancelled()) due.task();
  }
}

}  // namespace kiv
