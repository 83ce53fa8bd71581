#pragma once
// Follows one well-known name on the session bus: whether a program owns it, as it starts and
// ends (the bus releases a name also for a program that was killed). The connection and the
// watch live on a thread of their own; the main thread only hears the answers, each posted to
// its executor: once when the watch has asked the bus, then at every appearance and vanishing.
// A session bus that cannot be reached, or one that goes away, is reported as the name without
// an owner.
#include "common/Executor.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv {

class GMainContextThread;

class SessionBusNameWatch {
 public:
  // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS (else the user's) on its thread;
  // `changed` runs on `main` with whether the name has an owner.
  SessionBusNameWatch(Executor& main, std::string name, std::function<void(bool owned)> changed);
  // No answer runs after this returns.
  ~SessionBusNameWatch();
  SessionBusNameWatch(const SessionBusNameWatch&) = delete;
  SessionBusNameWatch& operator=(const SessionBusNameWatch&) = delete;

 private:
  struct Bus;
  // Answers posted to the main executor check it, so none runs after this object went.
  std::shared_ptr<SessionBusNameWatch*> self_;
  std::function<void(bool)> changed_;
  // Used on the thread only; the thread stops first (declared last).
  std::unique_ptr<Bus> bus_;
  std::unique_ptr<GMainContextThread> thread_;
};

}  // namespace kiv
