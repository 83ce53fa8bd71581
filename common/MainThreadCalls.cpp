#include "common/MainThreadCalls.h"

#include <deque>

namespace kiv {

struct MainThreadCalls::State {
  struct Call {
    const std::function<void()>* call = nullptr;
    bool ran = false;
    bool refused = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Call>> waiting;
  bool closed = false;
  // Counts wake() calls, so a waiter sees one that came between its checks.
  std::uint64_t wakes = 0;

  // On the main thread: runs what waits now.
  void runWaiting() {
    std::unique_lock lock(mutex);
    while (!waiting.empty()) {
      auto next = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      (*next->call)();
      lock.lock();
      next->ran = true;
      changed.notify_all();
    }
  }
};

MainThreadCalls::MainThreadCalls(Executor& main)
    : state_(std::make_shared<State>()), main_(main), mainThread_(std::this_thread::get_id()) {}

MainThreadCalls::~MainThreadCalls() { close(); }

bool MainThreadCalls::run(const std::function<void()>& call) {
  if (onMainThread()) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return false;
    }
    call();
    return true;
  }
  auto entry = std::make_shared<State::Call>();
  entry->call = &call;
  std::unique_lock lock(state_->mutex);
  if (state_->closed) return false;
  state_->waiting.push_back(entry);
  state_->changed.notify_all();
  lock.unlock();
  main_.post([weak = std::weak_ptr<State>(state_)] {
    if (auto state = weak.lock()) state->runWaiting();
  });
  lock.lock();
  state_->changed.wait(lock, [&] { return entry->ran || entry->refused; });
  return entry->ran;
}

void MainThreadCalls::waitUntil(const std::function<bool()>& done) {
  for (;;) {
    state_->runWaiting();
    std::unique_lock lock(state_->mutex);
    const auto wakes = state_->wakes;
    lock.unlock();
    if (done()) return;
    lock.lock();
    state_->changed.wait(lock, [&] { return !state_->waiting.empty() || state_->wakes != wakes; });
  }
}

void MainThreadCalls::wake() {
  std::lock_guard lock(state_->mutex);
  ++state_->wakes;
  state_->changed.notify_all();
}

void MainThreadCalls::runOn(Executor& worker, std::function<void()> work) {
  struct Done {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  // Holds the shared state rather than this, which the caller may end as soon as it sees the
  // work done.
  worker.post([work = std::move(work), done, state = state_] {
    work();
    {
      std::lock_guard lock(done->mutex);
      done->done = true;
    }
    done->ran.notify_all();
    std::lock_guard lock(state->mutex);
    ++state->wakes;
    state->changed.notify_all();
  });
  auto hasRun = [&] {
    std::lock_guard lock(done->mutex);
    return done->done;
  };
  if (onMainThread()) return waitUntil(hasRun);
  std::unique_lock lock(done->mutex);
  done->ran.wait(lock, [&] { return done->done; });
}

void MainThreadCalls::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  for (auto& entry : state_->waiting) entry->refused = true;
  state_->waiting.clear();
  state_->changed.notify_all();
}

}  // namespace kiv
