#pragma once
// Calls a worker thread must have made on the main thread, where the toolkit's objects live (the
// clipboard, the keyboard layout, this program's own windows). The worker waits for each call;
// the main thread runs it in a turn of its own, or while it waits for that worker itself, so
// neither ever waits for the other in a circle. Once closed (the program is ending), a call is
// refused at once and never runs.
#include "common/Executor.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kiv {

class MainThreadCalls {
 public:
  // Made on the main thread, whose work `main` runs.
  explicit MainThreadCalls(Executor& main);
  // Closes.
  ~MainThreadCalls();
  MainThreadCalls(const MainThreadCalls&) = delete;
  MainThreadCalls& operator=(const MainThreadCalls&) = delete;

  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // Runs `call` on the main thread (at once when called there) and returns when it has run;
  // false when it was refused.
  bool run(const std::function<void()>& call);
  // The same for a call with a result; none when refused.
  template <class T>
  std::optional<T> get(const std::function<T()>& call) {
    std::optional<T> result;
    run([&] { result.emplace(call()); });
    return result;
  }

  // On the main thread, until `done` holds: runs the calls that come meanwhile. `done` is
  // checked whenever a call ran and each time `wake()` is called.
  void waitUntil(const std::function<bool()>& done);
  // Wakes `waitUntil`; any thread.
  void wake();

  // Runs `work` on `worker` and returns once it has run there; on the main thread the wait runs
  // the worker's calls meanwhile. The worker must not drop it (it must still be running).
  void runOn(Executor& worker, std::function<void()> work);

  // Refuses every call from now on, including the ones waiting.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
  Executor& main_;
  std::thread::id mainThread_;
};

}  // namespace kiv
