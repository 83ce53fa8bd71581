#include "KivVeskVoice/ConductorBackends/LinuxCommandRunner.h"

#include "KivVeskVoice/ConductorBackends/AppleShortcutsCommandRunner.h"
#include "KivVeskVoice/ConductorBackends/AppleShortcutsInvocation.h"
#include "KivVeskVoice/ConductorBackends/BoundedProcessRun.h"
#include "common/Logger.h"
#include "common/PrivateFiles.h"
#include "platform/linux/ChildProcessLauncher.h"

#include <cstdlib>

namespace kiv {
namespace {

const Logger& runnerLog() {
  static const Logger logger("LinuxCommandRunner");
  return logger;
}

}  // namespace

LinuxCommandRunner::LinuxCommandRunner(Executor& main, LinuxCommandVerifier verifier, double timeout,
                                       std::shared_ptr<ProcessLauncher> launcher)
    : main_(main),
      verifier_(std::move(verifier)),
      timeout_(AppleShortcutsCommandRunner::clampedTimeout(timeout)),
      launcher_(launcher ? std::move(launcher) : std::make_shared<ChildProcessLauncher>()),
      environment_(sessionEnvironment()),
      worker_(queueLabel) {}

std::vector<std::string> LinuxCommandRunner::sessionEnvironment() {
  std::vector<std::string> environment;
  for (const auto name : sessionVariables) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) environment.push_back(key + "=" + value);
  }
  return environment;
}

void LinuxCommandRunner::run(std::string shortcutName, std::optional<std::string> selectedText,
                             Completion completion) {
  worker_.async(
      main_,
      [verifier = verifier_, timeout = timeout_, launcher = launcher_, environment = environment_,
       name = std::move(shortcutName), text = std::move(selectedText)] {
        return runBlocking(verifier, timeout, name, text, *launcher, environment);
      },
      [completion = std::move(completion)](AppleShortcutsRunResult result) { completion(result); });
}

AppleShortcutsRunResult LinuxCommandRunner::runBlocking(const LinuxCommandVerifier& verifier, double timeout,
                                                        std::string_view name,
                                                        const std::optional<std::string>& selectedText,
                                                        ProcessLauncher& launcher,
                                                        const std::vector<std::string>& environment) {
  if (!AppleShortcutsInvocation::withinBounds(name, selectedText)) return AppleShortcutsRunResult::blocked;
  // The folder appears on first use, for the user to put commands in.
  if (!createPrivateDirectoryIfMissing(verifier.location().folder))
    runnerLog().notice("event=commands_folder_not_created");
  auto command = verifier.open(name);
  if (!command) {
    runnerLog().info("event=command_blocked reason=%s", std::string(rawValue(command.error())).c_str());
    return AppleShortcutsRunResult::blocked;
  }

  ChildProcess::Configuration configuration;
  configuration.executable = command->path();
  configuration.environment = environment;
  configuration.executableDescriptor = command->descriptor();
  configuration.ownProcessGroup = true;
  std::optional<std::vector<std::uint8_t>> input;
  if (selectedText) input.emplace(selectedText->begin(), selectedText->end());
  return runBoundedProcess(launcher, std::move(configuration), input, timeout);
}

}  // namespace kiv
