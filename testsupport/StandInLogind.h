#pragma once
// A stand-in for the login manager (logind) on a test's private system bus: it owns
// "org.freedesktop.login1", answers `GetSession`, `GetSessionByPID` and `Inhibit` on the
// manager object, serves each session's `Active` property, and emits `PrepareForSleep` and
// the sessions' property changes when the test says so. It records every `Inhibit` call and
// hands out one end of a pipe per inhibitor, so the test sees when every copy was closed.
// It serves on a thread of its own.
#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing {

class StandInLogind {
 public:
  struct InhibitCall {
    std::string what, who, why, mode;
    bool operator==(const InhibitCall&) const = default;
  };

  // Connects to the bus at `address` and takes the login manager's name; throws
  // std::runtime_error when it cannot.
  explicit StandInLogind(const std::string& address);
  ~StandInLogind();
  StandInLogind(const StandInLogind&) = delete;
  StandInLogind& operator=(const StandInLogind&) = delete;

  // A session `id` whose leader is `leader` (`GetSessionByPID` finds it by that process).
  void addSession(const std::string& id, pid_t leader, bool active);
  // Changes the session's `Active` and emits the property change.
  void setActive(const std::string& id, bool active);
  void emitPrepareForSleep(bool start);
  // What a true login manager never sends: `PrepareForSleep` with a text, and `Active` as a text.
  void emitMalformedPrepareForSleep();
  void emitActiveAsText(const std::string& id);
  // `PrepareForSleep` from another connection, which does not own the login manager's name.
  void emitPrepareForSleepFromImpostor(bool start);
  // Refuses every later `Inhibit` with an access error.
  void refuseInhibitors(bool refuse) { refuseInhibitors_ = refuse; }

  std::vector<InhibitCall> inhibitCalls() const;
  // Inhibitors handed out of which some copy is still open.
  int openInhibitors() const;

  struct Session {
    std::string path;
    pid_t leader = 0;
    bool active = false;
  };

 private:
  void serve();
  static int getSession(sd_bus_message* m, void* self, sd_bus_error* error);
  static int getSessionByPid(sd_bus_message* m, void* self, sd_bus_error* error);
  static int inhibit(sd_bus_message* m, void* self, sd_bus_error* error);

  mutable std::mutex mutex_;  // the bus and everything below
  sd_bus* bus_ = nullptr;
  sd_bus* impostor_ = nullptr;
  std::map<std::string, std::unique_ptr<Session>> sessions_;
  std::vector<InhibitCall> inhibitCalls_;
  std::vector<int> inhibitorReadEnds_;
  std::atomic<bool> refuseInhibitors_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kiv::testing
