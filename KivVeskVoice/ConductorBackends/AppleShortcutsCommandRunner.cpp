#include "KivVeskVoice/ConductorBackends/AppleShortcutsCommandRunner.h"

#include "KivVeskVoice/ConductorBackends/AppleShortcutsInvocation.h"
#include "KivVeskVoice/ConductorBackends/BoundedProcessRun.h"
#include "platform/linux/ChildProcessLauncher.h"

#include <algorithm>
#include <cmath>

namespace kiv {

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
  return runBoundedProcess(launcher, std::move(configuration), invocation->standardInput, timeout);
}

}  // namespace kiv
