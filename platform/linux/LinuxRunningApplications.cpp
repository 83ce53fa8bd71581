#include "platform/linux/LinuxRunningApplications.h"

#include "platform/Bundle.h"
#include "platform/linux/ReadLink.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";

std::optional<std::int32_t> processNumber(std::string_view name) {
  std::int32_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid < 1) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<std::uint64_t> LinuxRunningApplications::startTimeOfLiveProcess(std::int32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields are
  // counted from the last ')'. The state is field 3 and the start time field 22.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X" || state == "x") return std::nullopt;
  std::string field;
  for (int i = 4; i <= 22 && fields >> field; ++i) {
    if (i != 22) continue;
    std::uint64_t start = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), start);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return start;
  }
  return std::nullopt;
}

std::vector<RunningApplication> LinuxRunningApplications::withBundleIdentifier(std::string_view bundleIdentifier) {
  std::vector<RunningApplication> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const uid_t user = ::geteuid();
  while (dirent* entry = ::readdir(proc)) {
    auto pid = processNumber(entry->d_name);
    if (!pid) continue;
    int dirFd = ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) continue;
    struct stat st {};
    std::optional<std::string> executable;
    if (::fstat(dirFd, &st) == 0 && st.st_uid == user) executable = readLinkAt(dirFd, "exe");
    ::close(dirFd);
    if (!executable) continue;
    // A program whose file was replaced or removed still runs from its old bundle's place.
    if (executable->ends_with(deletedSuffix)) executable->resize(executable->size() - deletedSuffix.size());
    auto bundle = Bundle::forExecutable(*executable);
    if (bundle.bundleIdentifier() != bundleIdentifier) continue;
    auto start = startTimeOfLiveProcess(*pid);
    if (!start) continue;
    RunningApplication application;
    application.processIdentifier = *pid;
    application.bundleIdentifier = std::string(bundleIdentifier);
    application.isActive = false;
    application.bundleURL = bundle.bundleURL();
    application.launchTime = *start;
    found.push_back(std::move(application));
  }
  ::closedir(proc);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.processIdentifier < b.processIdentifier; });
  return found;
}

bool LinuxRunningApplications::terminate(const RunningApplication& application) {
  // The descriptor holds on to this process, so once its start time matches the signal cannot
  // reach a later process that took over the identifier.
  int pidfd = ::pidfd_open(application.processIdentifier, 0);
  if (pidfd < 0) return false;
  bool sent = startTimeOfLiveProcess(application.processIdentifier) == application.launchTime &&
              ::pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) == 0;
  ::close(pidfd);
  return sent;
}

bool LinuxRunningApplications::isTerminated(const RunningApplication& application) {
  return startTimeOfLiveProcess(application.processIdentifier) != application.launchTime;
}

}  // namespace kiv
