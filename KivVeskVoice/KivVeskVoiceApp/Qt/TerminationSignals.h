#pragma once
// SIGTERM and SIGINT as events of the main loop, so that they end the application by its
// normal quit path (the termination announcement and the controller's shut-down) instead of
// killing it mid-work. Make it first in main(), before any thread exists: the signals are
// blocked in the calling thread and so in every thread started after it.
//
// A thread of its own waits for the signals, so that they are heard whatever the main thread
// is doing. It hands each to the main loop and, from the first one, keeps a watch: when the
// process has not ended within `grace` (the main thread may be stuck in an exchange with
// another program), or at a second signal, it lets the file writes in progress finish (at most
// `writeGrace`; see FileWriteHold) and ends the process by the signal's own default action.
// What must reach the disk whatever happens (the settings a full disk kept in memory) is
// written by the watch thread itself: at once when the first signal arrives, before the main
// thread's shut-down can wait on anything, and once more before a forced end.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QSocketNotifier;

namespace kiv {

class TerminationSignals {
 public:
  // Together well under the 2 s a desktop gives a program to end.
  static constexpr std::chrono::milliseconds defaultGrace{1200};
  static constexpr std::chrono::milliseconds defaultWriteGrace{500};

  explicit TerminationSignals(std::chrono::milliseconds grace = defaultGrace,
                              std::chrono::milliseconds writeGrace = defaultWriteGrace);
  // Ends the watch: from here on the process ends by itself.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Runs `handler` on the event loop with the signal's number each time one arrives (also for
  // those that came before). Needs the QCoreApplication.
  void watch(std::function<void(int)> handler);
  // Ends the hand-over to the event loop (the watch goes on); call it while the
  // QCoreApplication still exists.
  void stopWatching();
  // `work` runs on the watch thread when the first signal arrives and again just before the
  // watch ends the process; it must bound its own waits. An empty function ends it; clearing
  // waits for a run in progress, so call it before what `work` uses goes away.
  void beforeEnding(std::function<void()> work);

 private:
  void run();
  [[noreturn]] void endProcess(int signal);
  void runBeforeEnding();

  std::chrono::milliseconds grace_;
  std::chrono::milliseconds writeGrace_;
  int signalFd_ = -1;
  // Wakes the main loop, and the watch thread when the object goes.
  int mainWakeFd_ = -1;
  int stopFd_ = -1;
  std::mutex mutex_;
  std::vector<int> pending_;
  std::mutex beforeEndingMutex_;
  std::function<void()> beforeEnding_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::thread thread_;
};

}  // namespace kiv
