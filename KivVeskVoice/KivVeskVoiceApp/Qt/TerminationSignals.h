#pragma once
// SIGTERM and SIGINT as events of the main loop, so that they end the application by its
// normal quit path (the termination announcement and the controller's shut-down) instead of
// killing it mid-work. Make it first in main(), before any thread exists: the signals are
// blocked in the calling thread and so in every thread started after it.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kiv {

class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Runs `handler` on the event loop with the signal's number each time one arrives. Needs
  // the QCoreApplication.
  void watch(std::function<void(int)> handler);
  // Ends the watch; call it while the QCoreApplication still exists.
  void stopWatching();

 private:
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kiv
