#pragma once
// This user's running applications as the process table shows them. A process is an
// application with a bundle when its running executable is "<Name>.app/Contents/MacOS/<Name>";
// its bundle identifier is then the one in that bundle's information. A process that has
// exited (a zombie included) counts as ended, and so does a process identifier that now names a
// later process: each listing records the process's start time.
#include "platform/Workspace.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kiv {

class LinuxRunningApplications {
 public:
  static std::vector<RunningApplication> withBundleIdentifier(std::string_view bundleIdentifier);
  // SIGTERM, only to the very process that was listed.
  static bool terminate(const RunningApplication& application);
  static bool isTerminated(const RunningApplication& application);

  // The start time of a process that has not exited, in clock ticks after boot.
  static std::optional<std::uint64_t> startTimeOfLiveProcess(std::int32_t processIdentifier);
};

}  // namespace kiv
