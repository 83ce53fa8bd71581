#pragma once
// What the observers of a service on D-Bus share: the run that the main executor and the
// observing thread both hold (work posted to the main executor keeps it alive and checks
// `active`, so nothing is posted once observing stopped), the event descriptor that wakes the
// thread, the thread's wait for its bus, and starting and ending the thread.
#include "common/Executor.h"
#include "platform/SystemEvents.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <functional>
#include <thread>

namespace kiv {

struct BusObserverRun {
  BusObserverRun(Executor& main, SystemEventCenter& center) : main(main), center(center) {}
  virtual ~BusObserverRun();
  BusObserverRun(const BusObserverRun&) = delete;
  BusObserverRun& operator=(const BusObserverRun&) = delete;

  // Makes the wake descriptor and runs `observe` on the run's own thread; false, with nothing
  // started, when no descriptor can be made.
  bool start(std::function<void()> observe);
  // Nothing posted runs afterwards; asks the thread to end and joins it. On the main executor.
  void stop();
  // Wakes the thread from waitForBus().
  void wake() const;
  // Waits until the bus has work, its own time-out for a pending call passes, or wake() is
  // called (which is consumed). On the observing thread.
  void waitForBus(sd_bus* bus) const;

  Executor& main;
  SystemEventCenter& center;
  std::atomic<bool> active{true};

 protected:
  // Records the request to end where the thread's loop looks for it, then wakes it.
  virtual void requestStop() = 0;

 private:
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace kiv
