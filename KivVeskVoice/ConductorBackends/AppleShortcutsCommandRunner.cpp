#include "KivVeskVoice/ConductorBackends/AppleShortcutsCommandRunner.h"

#include "KivVeskVoice/ConductorBackends/AppleShortcutsInvocation.h"
#include "platform/linux/ChildProcessLauncher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>

namespace kiv {
namespace {

constexpr auto kStopGrace = std::chrono::seconds(1);

// SIGTERM, up to a second for the end, then SIGKILL and up to a second more; the last wait's
// outcome does not matter, the kill cannot be refused.
void stop(LaunchedProcess& process) {
  if (!process.isRunning()) return;
  process.sendSignal(SIGTERM);
  if (process.waitForEnd(kStopGrace) || !process.isRunning()) return;
  process.sendSignal(SIGKILL);
  process.waitForEnd(kStopGrace);
}

}  // namespace

double AppleShortcutsCommandRunner::clampedTimeout(double seconds) {
  if (std::isnan(seconds)) return 1.0;
  return std::max(std::min(seconds, 60.0), 1.0);
}

AppleShortcutsCommandRunner::AppleShortcutsCommandRunner(Executor& main,
                                                         std::shared_ptr<const AppleShortcutsExecutableVerifying> verifier,
                                                         double timeout)
    : AppleShortcutsCommandRunner(main, std::move(verifier), timeout, Environment{}) {}

AppleShortcutsCommandRunner::AppleShortcutsCommandRunner(Executor& main,
                                                         std::shared_ptr<const AppleShortcutsExecutableVerifying> verifier,
                                                         double timeout, Environment environment)
    : main_(main),
      verifier_(std::move(verifier)),
      timeout_(clampedTimeout(timeout)),
      launcher_(environment.launcher ? std::move(environment.launcher) : std::make_shared<ChildProcessLauncher>()),
      canonicalPath_(std::move(environment.canonicalPath)),
      worker_(queueLabel) {}

void AppleShortcutsCommandRunner::run(std::string shortcutName, std::optional<std::string> selectedText,
                                      Completion completion) {
  worker_.async(
      main_,
      [verifier = verifier_, timeout = timeout_, launcher = launcher_, canonicalPath = canonicalPath_,
       name = std::move(shortcutName), text = std::move(selectedText)] {
        return runBlocking(*verifier, timeout, name, text, *launcher, canonicalPath);
      },
      [completion = std::move(completion)](AppleShortcutsRunResult result) { completion(result); });
}

AppleShortcutsRunResult AppleShortcutsCommandRunner::runBlocking(const AppleShortcutsExecutableVerifying& verifier,
                                                                 double timeout, std::string_view shortcutName,
                                                                 const std::optional<std::string>& selectedText,
                                                                 ProcessLauncher& launcher,
                                                                 const std::filesystem::path& canonicalPath) {
  const auto executable = verifier.verifiedExecutableURL();
  if (!executable) return AppleShortcutsRunResult::blocked;
  const auto invocation = AppleShortcutsInvocation::make(*executable, shortcutName, selectedText, canonicalPath);
  if (!invocation) return AppleShortcutsRunResult::blocked;

  ChildProcess::Configuration configuration;
  configuration.executable = invocation->executableURL;
  configuration.arguments = invocation->arguments;
  configuration.connectsStandardInput = invocation->standardInput.has_value();
  auto launched = launcher.launch(std::move(configuration));
  if (!launched) return AppleShortcutsRunResult::failed;
  LaunchedProcess& process = **launched;
  const auto limit = durationFromSeconds(timeout);

  // The whole text, then the end of input, before the wait begins. A child that does not take
  // it within the time-out, or has gone, fails the run and is stopped, so none is left behind.
  if (invocation->standardInput) {
    const auto written = process.writeStandardInput(*invocation->standardInput, limit);
    process.closeStandardInput();
    if (!written) {
      stop(process);
      return AppleShortcutsRunResult::failed;
    }
  }

  if (process.waitForEnd(limit)) {
    const auto termination = process.termination();
    if (!termination || termination->bySignal || termination->value != 0) return AppleShortcutsRunResult::failed;
    return AppleShortcutsRunResult::completed;
  }
  stop(process);
  return AppleShortcutsRunResult::timedOut;
}

}  // namespace kiv
