#pragma once
// A private IBus daemon for desktop tests, started by the test process (the daemon quits when
// its parent does, so its parent must stay alive): no panel, settings in memory, its address
// file under the test's own $XDG_CONFIG_HOME, and IBUS_ADDRESS naming it while the object lives. The test talks to it over a connection of its own
// to select, read and list engines. Ended by its process id when the object goes.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "testsupport/ScopedEnvironment.h"

struct _IBusBus;

namespace kiv::testing {

// The helper processes of `running` other than their watchdogs (a watchdog's parent is a helper):
// what a crash of the helper ends.
std::vector<std::int32_t> helpersWithoutWatchdogs(const std::vector<RunningApplication>& running);
// Those of `running` that run on this process's session bus, that is, in this test's desktop:
// other tests on the machine (the helper's program tests, another run's scenes) run processes
// of the same identifier, each on a bus of its own. All of them without a session bus here.
std::vector<RunningApplication> onThisSessionBus(std::vector<RunningApplication> running);

class IBusDaemon {
 public:
  // The keyboard engine every test starts from, as the user's own.
  static constexpr const char* userEngine = "xkb:us::eng";

  // Starts the daemon on $DISPLAY, waits until it answers and selects `userEngine`. Throws
  // std::runtime_error when it does not come up within 15 s.
  IBusDaemon();
  ~IBusDaemon();
  IBusDaemon(const IBusDaemon&) = delete;
  IBusDaemon& operator=(const IBusDaemon&) = delete;

  pid_t pid() const { return pid_; }
  // The daemon's D-Bus address, as its clients read it from the address file.
  const std::string& address() const { return address_; }

  // None when no engine is selected.
  std::optional<std::string> globalEngine();
  bool setGlobalEngine(const std::string& engine);
  // Whether the daemon lists an engine of this name.
  bool listsEngine(const std::string& engine);
  // The object path of the input context that has the focus (IBus's placeholder when no
  // client has it); empty when the daemon does not say.
  std::string focusedInputContext();
  // Waits until a context other than `previous` has the focus (true) or `limit` passes.
  bool waitForFocusedInputContextOtherThan(const std::string& previous, std::chrono::milliseconds limit);
  // Polls `globalEngine()` until it is `engine` (true) or `limit` passes.
  bool waitForGlobalEngine(const std::string& engine, std::chrono::milliseconds limit);

 private:
  void stop();

  pid_t pid_ = -1;
  std::string address_;
  ScopedEnvironment environment_;
  _IBusBus* bus_ = nullptr;
};

}  // namespace kiv::testing
