#pragma once
// A desktop private to one test: its own XDG folders, an X server (Xvfb), a session bus and
// the accessibility bus on it. The process's environment points at them while the object
// lives (DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_*), so that programs the test starts and the
// back-ends it tests find them; the old values come back afterwards. Every server is ended by
// its own process id, children first.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/XvfbServer.h"

struct _GDBusConnection;

namespace kiv::testing {

class DesktopSession {
 public:
  struct Options {
    // Without it there is only the X server and the session bus.
    bool accessibilityBus = true;
    // Extensions the X server leaves out ("X-Resource").
    std::vector<std::string> withoutExtensions = {};
    // Without it there is no X server and DISPLAY is unset (a Wayland desktop brings its own
    // compositor, see SwayCompositor).
    bool xServer = true;
    // GSettings keeps its values in memory; without it, the desktop's own back-end (dconf, as on
    // GNOME) is used, served on this session's bus under this session's folders.
    bool settingsInMemory = true;
  };
  // Throws std::runtime_error when a server cannot be started.
  explicit DesktopSession(Options options);
  DesktopSession() : DesktopSession(Options{}) {}
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Empty without an X server.
  const std::string& display() const;
  const std::string& sessionBusAddress() const { return busAddress_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Ends the accessibility bus (its daemon and everything it started, then its launcher).
  void stopAccessibilityBus();
  // Starts a new accessibility bus after stopAccessibilityBus(), as a desktop's session does
  // when its bus went away; throws std::runtime_error when it does not come up.
  void startAccessibilityBus();
  // Ends the session bus (and the accessibility bus, whose launcher lives on it) and starts a
  // new one on the same socket with the accessibility bus again. The new bus has another
  // identity, so the old address (with its guid) no longer reaches it; the environment names
  // the new one. Throws std::runtime_error when it does not come up.
  void restartSessionBus();
  // Whether `org.a11y.Status` `IsEnabled` is set on the session bus.
  std::optional<bool> accessibilityEnabled() const;

 private:
  void start(Options options);
  void shutdown();

  std::filesystem::path folder_;
  ScopedEnvironment environment_;
  std::unique_ptr<XvfbServer> xvfb_;
  pid_t busPid_ = -1;
  std::string busAddress_;
  pid_t launcherPid_ = -1;
};

// A dbus-daemon started with `arguments` besides --nofork, --nopidfile and --print-address, its
// output appended to `log`; throws std::runtime_error when it does not start.
struct BusDaemon {
  pid_t pid = -1;
  std::string address;
};
BusDaemon startBusDaemon(const std::vector<std::string>& arguments, const std::filesystem::path& log);

// Starts `arguments` (found on PATH) with the current environment, standard input from
// /dev/null and its output appended to `log`; -1 when it cannot start.
pid_t startLoggedProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log);
// Whether `name` has an owner on `bus`.
bool busNameHasOwner(_GDBusConnection* bus, const char* name);

// GIO's shared session-bus connection in this process (GSettings over dconf opens one) ends
// the process when its bus goes away; a test's bus ends before the test program does, so the
// connection is told not to. Done by DesktopSession before it ends its bus.
void keepProcessWhenSessionBusEnds();

// Runs GLib's default main context (which delivers D-Bus and AT-SPI events to this thread)
// until `done` or `limit`; whether `done` came true.
bool pumpMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Ends a process and every process below it, deepest first, each by its own id, and reaps the
// ones that are our children.
void endProcessTree(pid_t root);

// The processes whose parent is `parent` now.
std::vector<pid_t> processChildren(pid_t parent);

}  // namespace kiv::testing
