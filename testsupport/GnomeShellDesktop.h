#pragma once
// A headless GNOME Shell (mutter) private to one test, inside a DesktopSession without an X
// server and with dconf settings: a virtual monitor, no GPU, no logind. Where the machine has
// systemd's seat folder the shell wants a system bus, so it gets a stand-in one of its own. The
// overview it opens in is closed, so that application windows get the keyboard. Keys are
// typed through mutter's remote-desktop service (evdev key codes); custom keyboard shortcuts
// run once gsd-media-keys is started; screenshots come from gnome-screenshot. A fork of the
// shell that hangs before its exec is ended (see HungForkReaper). The process's environment
// points at the shell while the object lives. Ended by its process ids.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/DesktopSession.h"
#include "testsupport/ScopedEnvironment.h"

struct _GDBusConnection;

namespace kiv::testing {

class GnomeShellDesktop {
 public:
  // Why this machine cannot run it (a program missing); none when it can.
  static std::optional<std::string> unavailableReason();

  // Logs go into `folder`; the virtual monitor is `width` by `height` pixels. Throws
  // std::runtime_error when the shell does not come up.
  explicit GnomeShellDesktop(const std::filesystem::path& folder, int width = 1280, int height = 800);
  ~GnomeShellDesktop();
  GnomeShellDesktop(const GnomeShellDesktop&) = delete;
  GnomeShellDesktop& operator=(const GnomeShellDesktop&) = delete;

  pid_t pid() const { return shell_; }
  std::string log() const;
  // How long the shell took to answer on the session bus, and to take keys.
  std::chrono::milliseconds startTime() const { return startTime_; }

  // A custom keyboard shortcut `binding` ("<Control><Alt>k") that runs `command`; call before
  // startMediaKeys().
  void addCustomShortcut(const std::string& name, const std::string& command, const std::string& binding);
  // Starts gsd-media-keys, which runs the custom shortcuts; waits until it owns its name.
  void startMediaKeys();

  // Presses (`down`) or releases the evdev key `code`; false when the shell refused it.
  bool key(unsigned code, bool down) const;
  // Presses `codes` in order, and releases them in reverse.
  bool tap(const std::vector<unsigned>& codes) const;

  // The whole screen as PNG in `path` (gnome-screenshot).
  bool screenshot(const std::filesystem::path& path) const;

 private:
  class HungForkReaper;

  std::filesystem::path folder_;
  ScopedEnvironment environment_;
  BusDaemon systemBus_;
  pid_t shell_ = -1;
  pid_t mediaKeys_ = -1;
  std::unique_ptr<HungForkReaper> hungForks_;
  _GDBusConnection* bus_ = nullptr;
  std::string remoteSession_;
  std::vector<std::string> customShortcuts_;
  std::chrono::milliseconds startTime_{0};
};

}  // namespace kiv::testing
