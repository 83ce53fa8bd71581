#pragma once
// Sleep and the end of this user session's turn as the active one, from the login manager
// (logind) on the system bus: `PrepareForSleep(true)` posts `willSleep`, this session's
// `Active` turning false posts `sessionResignedActive`. While it observes it holds a sleep
// delay inhibitor, so that the handlers can erase what they must before the machine sleeps:
// the inhibitor is released only after the posted handlers ran, and a new one is taken on
// resume. The bus is read on a thread of its own; every event is posted to the main executor.
// Without a system bus or a login manager it logs one notice line and posts nothing.
#include "common/Executor.h"
#include "platform/SystemEvents.h"

#include <memory>

namespace kiv {

class LogindSystemEvents {
 public:
  // Both outlive this. The system bus is the one `DBUS_SYSTEM_BUS_ADDRESS` names, else the
  // standard one; the session is `XDG_SESSION_ID` when set, else the one of this process.
  LogindSystemEvents(Executor& main, SystemEventCenter& center);
  ~LogindSystemEvents();
  LogindSystemEvents(const LogindSystemEvents&) = delete;
  LogindSystemEvents& operator=(const LogindSystemEvents&) = delete;

  // Starts the thread that connects and observes; does nothing while already observing.
  void startObserving();
  // Drops the connection with its matches and the inhibitor and ends the thread before it
  // returns. Nothing is posted afterwards, not even an event read before. On the main executor.
  void stopObserving();
  bool isObserving() const { return run_ != nullptr; }

  struct Run;

 private:
  Executor& main_;
  SystemEventCenter& center_;
  std::shared_ptr<Run> run_;
};

}  // namespace kiv
