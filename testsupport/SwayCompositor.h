#pragma once
// A headless Wayland compositor (sway) private to one test, on the test's XDG_RUNTIME_DIR: no
// screen, no input devices, software rendering. The process's environment points at it while
// the object lives (WAYLAND_DISPLAY, SWAYSOCK), so that programs the test starts join it; keys
// are typed through the virtual-keyboard protocol (wtype). sway refuses to run as root: tests
// that need it run as an unprivileged user (see as-unprivileged-user.sh). Ended by its process
// id.
#include <sys/types.h>

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ScopedEnvironment.h"

namespace kiv::testing {

class SwayCompositor {
 public:
  // Why this machine cannot run it (sway or wtype missing, running as root); none when it can.
  static std::optional<std::string> unavailableReason();

  // `configuration` is sway's configuration (bindings, rules); the log goes beside it in
  // `folder`. Throws std::runtime_error when it does not come up.
  SwayCompositor(const std::filesystem::path& folder, const std::string& configuration);
  ~SwayCompositor();
  SwayCompositor(const SwayCompositor&) = delete;
  SwayCompositor& operator=(const SwayCompositor&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& display() const { return display_; }
  std::string log() const;

  // One IPC command through swaymsg; its output (JSON), or none when it failed.
  std::optional<std::string> command(const std::string& text) const;
  // Gives the keyboard focus to the window of process `pid`; false when sway has none.
  bool focusProcess(pid_t pid) const;
  // The process whose window has the keyboard focus; -1 when none.
  pid_t focusedProcess() const;
  // Runs wtype with `arguments` (keys through the virtual keyboard); false when it failed. A key
  // is held only while its wtype runs (the compositor lets go of a virtual keyboard's keys when
  // it goes), so a hold is one run: {"-P", key, "-s", milliseconds, "-p", key}.
  bool type(const std::vector<std::string>& arguments) const;
  // The same without waiting; finishTyping() waits for it and tells whether it succeeded.
  pid_t startTyping(const std::vector<std::string>& arguments) const;
  bool finishTyping(pid_t typing) const;

  // The whole output's pixels as the compositor shows them (grim), rows of RGB bytes.
  struct Pixels {
    int width = 0;
    int height = 0;
    std::string rgb;
    // The pixel at x, y as 0xRRGGBB.
    std::uint32_t at(int x, int y) const;
  };
  // None when grim failed.
  std::optional<Pixels> pixels() const;

 private:
  pid_t pid_ = -1;
  pid_t keyboard_ = -1;
  std::filesystem::path folder_;
  std::string display_;
  ScopedEnvironment environment_;
};

// Runs `arguments` (found on PATH) with the current environment and waits for it; its exit
// status (-1 when it could not start) and standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult runCommand(const std::vector<std::string>& arguments);
// Starts `arguments` (found on PATH), its output discarded; -1 when it could not start.
pid_t startCommand(const std::vector<std::string>& arguments);

}  // namespace kiv::testing
