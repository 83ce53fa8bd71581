#pragma once
// Runs one of the user's Shortcuts through the system's Shortcuts tool. Every run asks the
// verifier first and checks the name and text; then it starts the tool with fixed arguments
// and no shell, hands it the selected text, waits up to the time-out and, past it, stops the
// tool: SIGTERM, up to one second, then SIGKILL and up to one second more. Runs of one runner
// go one after another, in the order they were asked for, on the runner's own serial queue;
// each caller hears its one outcome on the main executor.
#include "KivVeskVoice/ConductorBackends/AppleShortcutsExecutableVerifying.h"
#include "KivVeskVoice/ConductorBackends/CanonicalAppleShortcutsExecutableVerifier.h"
#include "KivVeskVoice/ConductorContracts/AppleShortcutsCommandRunning.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "platform/ProcessLauncher.h"

#include <filesystem>
#include <memory>

namespace kiv {

class AppleShortcutsCommandRunner final : public AppleShortcutsCommandRunning {
 public:
  static constexpr const char* queueLabel = "com.kivvoice.shortcuts-runner";

  // Where the runner starts the program and what counts as the canonical path; tests put a
  // fake tool in both places.
  struct Environment {
    std::shared_ptr<ProcessLauncher> launcher;  // none: real child processes
    std::filesystem::path canonicalPath = CanonicalAppleShortcutsExecutableVerifier::canonicalURL();
  };

  // `main` must outlive the runner. The time-out is clamped to [1, 60] s; not a number gives 1 s.
  AppleShortcutsCommandRunner(Executor& main, std::shared_ptr<const AppleShortcutsExecutableVerifying> verifier,
                              double timeout);
  AppleShortcutsCommandRunner(Executor& main, std::shared_ptr<const AppleShortcutsExecutableVerifying> verifier,
                              double timeout, Environment environment);
  // Waits for the runs already asked for, so every caller is answered.
  ~AppleShortcutsCommandRunner() override = default;

  static double clampedTimeout(double seconds);

  double timeout() const { return timeout_; }
  const std::string& queueName() const { return worker_.label(); }

  void run(std::string shortcutName, std::optional<std::string> selectedText, Completion completion) override;

  // One whole run on the calling thread, which it blocks: the verification, the start, the
  // hand-over of the text (bounded by the time-out), the wait (the time-out) and the stopping
  // ladder (up to 2 s).
  static AppleShortcutsRunResult runBlocking(const AppleShortcutsExecutableVerifying& verifier, double timeout,
                                             std::string_view shortcutName,
                                             const std::optional<std::string>& selectedText,
                                             ProcessLauncher& launcher, const std::filesystem::path& canonicalPath);

 private:
  Executor& main_;
  std::shared_ptr<const AppleShortcutsExecutableVerifying> verifier_;
  double timeout_;
  std::shared_ptr<ProcessLauncher> launcher_;
  std::filesystem::path canonicalPath_;
  SerialQueue worker_;  // last: its thread stops before the rest goes
};

}  // namespace kiv
