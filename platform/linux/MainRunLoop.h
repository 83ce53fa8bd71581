#pragma once
// The main thread's executor in a program without a toolkit. run() carries out posted work in
// order, and delayed work when it falls due on the steady clock, until stop() is called or the
// process receives SIGTERM or SIGINT. So that those two signals reach this loop and end it
// (instead of ending the process mid-work), the constructor blocks them in the calling thread,
// and so in every thread started after it: make the loop before any other thread. GLib's
// default main context runs on the same thread within run(), so GLib and D-Bus clients (IBus)
// deliver their callbacks there too.
#include "common/DueTaskQueue.h"
#include "common/Executor.h"

#include <mutex>

#include <signal.h>

namespace kiv {

class MainRunLoop final : public Executor {
 public:
  MainRunLoop();
  // Restores the calling thread's signal mask.
  ~MainRunLoop() override;
  MainRunLoop(const MainRunLoop&) = delete;
  MainRunLoop& operator=(const MainRunLoop&) = delete;

  void post(Task task) override;
  TaskHandle postAfter(Duration delay, Task task) override;
  TimePoint now() const override { return Clock::now(); }

  // Runs on the calling thread. Returns the signal that ended the loop, or 0 after stop().
  int run();
  // Ends run() after the task it is running; safe from any thread.
  void stop();

 private:
  void wake();

  int wakeFd_ = -1;
  int signalFd_ = -1;
  sigset_t previousMask_{};
  std::mutex mutex_;
  DueTaskQueue queue_;
  bool stopping_ = false;
};

}  // namespace kiv
