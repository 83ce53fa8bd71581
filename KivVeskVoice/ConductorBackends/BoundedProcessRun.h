#pragma once
// One bounded run of a program for a routine: start it, hand it the whole input and the end
// of input, wait up to the time-out and, past it, stop it: SIGTERM, up to one second, then
// SIGKILL and up to one second more. A child that leads its own group is stopped with its
// group, and whatever of the group outlives it is killed at the end. Blocks the calling
// thread; the four outcomes are the Shortcuts runner's.
#include "KivVeskVoice/ConductorContracts/AppleShortcutsCommandRunning.h"
#include "platform/ProcessLauncher.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

AppleShortcutsRunResult runBoundedProcess(ProcessLauncher& launcher, ChildProcess::Configuration configuration,
                                          const std::optional<std::vector<std::uint8_t>>& standardInput,
                                          double timeoutSeconds);

}  // namespace kiv
