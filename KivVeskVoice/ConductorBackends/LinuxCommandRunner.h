#pragma once
// Runs the user's own command for a routine, the Linux counterpart of a named Shortcut: the
// executable file of the routine's name in the commands folder ($XDG_CONFIG_HOME/KivVoice/
// Commands, made 0700 on first use). Each run checks the name and text bounds, opens and
// checks the command afresh (LinuxCommandVerifier) and starts that open file, with no
// arguments and no shell, in a process group of its own and a clean environment of the
// session's basics. The selected text, when there is one, goes whole to standard input,
// followed by its end; the command's output is never read. The time-out and the stopping
// ladder are the Shortcuts runner's, applied to the whole group. Runs go one after another on
// the runner's own serial queue; each caller hears its one outcome on the main executor.
#include "KivVeskVoice/ConductorBackends/LinuxCommandVerifier.h"
#include "KivVeskVoice/ConductorContracts/AppleShortcutsCommandRunning.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "platform/ProcessLauncher.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class LinuxCommandRunner final : public AppleShortcutsCommandRunning {
 public:
  static constexpr const char* queueLabel = "com.kivvoice.commands-runner";
  // The variables a command gets from the session, when the session has them.
  static constexpr std::string_view sessionVariables[] = {"HOME",    "PATH",           "LANG",
                                                          "DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

  // `main` must outlive the runner. The time-out is clamped as the Shortcuts runner's is.
  // The environment is read here, once; the launcher defaults to real child processes.
  LinuxCommandRunner(Executor& main, LinuxCommandVerifier verifier, double timeout,
                     std::shared_ptr<ProcessLauncher> launcher = nullptr);
  ~LinuxCommandRunner() override = default;

  // "NAME=value" for each session variable this process has.
  static std::vector<std::string> sessionEnvironment();

  double timeout() const { return timeout_; }
  const LinuxCommandVerifier& verifier() const { return verifier_; }

  void run(std::string shortcutName, std::optional<std::string> selectedText, Completion completion) override;

  // One whole run on the calling thread, which it blocks for up to the time-out plus 2 s.
  static AppleShortcutsRunResult runBlocking(const LinuxCommandVerifier& verifier, double timeout,
                                             std::string_view name, const std::optional<std::string>& selectedText,
                                             ProcessLauncher& launcher, const std::vector<std::string>& environment);

 private:
  Executor& main_;
  LinuxCommandVerifier verifier_;
  double timeout_;
  std::shared_ptr<ProcessLauncher> launcher_;
  std::vector<std::string> environment_;
  SerialQueue worker_;  // last: its thread stops before the rest goes
};

}  // namespace kiv
