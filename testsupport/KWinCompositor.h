#pragma once
// A headless KWin (Plasma's compositor) private to one test, inside a DesktopSession without an
// X server: a virtual output, no GPU, no logind, software rendering, and the desktop portal of
// KDE (activated on demand with XDG_CURRENT_DESKTOP=KDE) for global shortcuts. The installed
// kwin_wayland carries a file capability that a container may not grant, so a copy without it
// runs (under the same name, which Qt's platform plugin wants). KWin offers neither the
// virtual-keyboard protocol nor XTest to Wayland windows: keys are typed through its fake-input
// protocol by a helper program, and screenshots come from its ScreenShot2 service; KWin grants
// both only to programs a desktop file names, so the object writes those files first. The
// process's environment points at KWin while the object lives. Ended by its process id.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ScopedEnvironment.h"

namespace kiv::testing {

class KWinCompositor {
 public:
  // Why this machine cannot run it (a program missing); none when it can.
  static std::optional<std::string> unavailableReason();

  // Logs go into `folder`; the screenshot service is granted to this test program. Throws std::runtime_error when KWin does not come up.
  explicit KWinCompositor(const std::filesystem::path& folder);
  ~KWinCompositor();
  KWinCompositor(const KWinCompositor&) = delete;
  KWinCompositor& operator=(const KWinCompositor&) = delete;

  pid_t pid() const { return pid_; }
  std::string log() const;
  // From the start until KWin's global-shortcut service answered.
  std::chrono::milliseconds startTime() const { return startTime_; }

  // Types `steps` through fake input: "+CODE" presses and "-CODE" releases the evdev key CODE,
  // "sMS" waits MS milliseconds. False when it failed.
  bool keys(const std::vector<std::string>& steps) const;
  // The same without waiting; finishKeys() waits for it and tells whether it succeeded.
  pid_t startKeys(const std::vector<std::string>& steps) const;
  bool finishKeys(pid_t typing) const;

  // The screen as PNG in `path`, through ScreenShot2.
  bool screenshot(const std::filesystem::path& path) const;

  // KWin's own list of its windows, bottom to top, one line each (caption, class, process id,
  // desktop, whether active, minimized, hidden, keep-above, its geometry), as a KWin script reads
  // them; and the current desktop. For a failure to say which window KWin saw and which it
  // activated.
  std::string windows() const;
  // Makes KWin activate the normal window of process `pid`, as a click on it would; whether it
  // found one.
  bool activate(pid_t pid) const;

 private:
  // Runs `body` as a KWin script whose print(m + ...) lines it returns.
  std::string runScript(const std::string& body) const;
  std::filesystem::path folder_;
  ScopedEnvironment environment_;
  pid_t pid_ = -1;
  std::chrono::milliseconds startTime_{0};
};

}  // namespace kiv::testing
