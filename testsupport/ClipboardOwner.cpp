#include "testsupport/ClipboardOwner.h"

#include "platform/Pasteboard.h"
#include "testsupport/DesktopSession.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kiv::testing {

namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs `arguments` with this environment; its standard output, or none when it failed or ran
// past 5 s.
std::optional<std::string> output(std::vector<std::string> arguments) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe[1]);
  if (failed) {
    close(pipe[0]);
    return std::nullopt;
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{pipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(pipe[0], buffer, sizeof buffer);
    if (n <= 0) {
      ended = true;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe[0]);
  if (!ended) {
    endProcessTree(pid);
    return std::nullopt;
  }
  int status = -1;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace

ClipboardOwner::ClipboardOwner(const std::string& display, const std::vector<ClipboardType>& types,
                               const std::filesystem::path& folder, const ClipboardOwnerOptions& options)
    : log_(folder / "clipboard-owner.log") {
  std::vector<std::string> arguments{KIV_CLIPBOARD_OWNER_PROGRAM, display, "offer"};
  if (options.primary) arguments.push_back("--primary");
  if (options.targetsEndless) arguments.push_back("--targets-endless");
  if (options.answerAfter.count() > 0) {
    arguments.insert(arguments.end(), {"--answer-after", std::to_string(options.answerAfter.count())});
  }
  if (options.manyTargets > 0) {
    arguments.insert(arguments.end(), {"--many-targets", std::to_string(options.manyTargets) + ":" +
                                                             std::to_string(options.manyTargetNameLength)});
  }
  if (options.repeatFirst > 0) arguments.insert(arguments.end(), {"--repeat-first", std::to_string(options.repeatFirst)});
  if (options.retakeAfter) {
    arguments.insert(arguments.end(), {"--retake-after", std::to_string(options.retakeAfter->count())});
  }
  int index = 0;
  const auto among = [](const std::vector<std::string>& names, const std::string& type) {
    return std::ranges::find(names, type) != names.end();
  };
  for (const auto& [type, data] : types) {
    if (!data) {
      arguments.push_back(type + (among(options.refused, type)   ? "=!"
                                  : among(options.endless, type) ? "=~"
                                                                 : "=-"));
      continue;
    }
    const auto file = folder / ("clipboard-type-" + std::to_string(index++));
    std::ofstream(file, std::ios::binary) << *data;
    arguments.push_back(type + "=" + file.string());
  }
  std::ofstream(log_, std::ios::trunc);
  pid_ = startLoggedProgram(arguments, log_);
  if (pid_ <= 0) throw std::runtime_error("cannot start kiv_clipboard_owner");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (log().find("owned\n") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) != 0) {
      endProcessTree(pid_);
      pid_ = -1;
      throw std::runtime_error("kiv_clipboard_owner did not take the clipboard: " + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ClipboardOwner::~ClipboardOwner() {
  if (pid_ > 0) endProcessTree(pid_);
}

std::string ClipboardOwner::log() const { return fileText(log_); }

bool ClipboardOwner::asked(const std::string& type) const {
  return log().find("asked " + type + "\n") != std::string::npos;
}

namespace {

int linesSaying(const std::string& text, const std::string& line) {
  int count = 0;
  for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

}  // namespace

int ClipboardOwner::lostCount() const { return linesSaying(log(), "lost"); }
int ClipboardOwner::ownedCount() const { return linesSaying(log(), "owned"); }

std::optional<std::chrono::steady_clock::time_point> ClipboardOwner::retakenAt() const {
  const std::string text = log();
  const auto at = text.rfind("retaken ");
  if (at == std::string::npos) return std::nullopt;
  const long long nanoseconds = std::atoll(text.c_str() + at + 8);
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
}

std::optional<std::string> readClipboard(const std::string& display, const std::string& type) {
  if (display == "x11") return output({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", type});
  return output({KIV_CLIPBOARD_OWNER_PROGRAM, "wayland", "read", type});
}

std::vector<std::string> clipboardTypes(const std::string& display) {
  const auto listed = display == "x11" ? readClipboard(display, "TARGETS")
                                       : output({KIV_CLIPBOARD_OWNER_PROGRAM, "wayland", "types"});
  std::vector<std::string> types;
  std::istringstream lines(listed.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) types.push_back(line);
  }
  return types;
}

ClipboardContents readWholeClipboard(const std::string& display) {
  ClipboardContents contents;
  for (const auto& type : clipboardTypes(display)) {
    if (!PasteboardTypes::isSelectionRequest(type)) contents.emplace_back(type, readClipboard(display, type));
  }
  return contents;
}

std::string describeClipboard(const ClipboardContents& contents) {
  std::string line;
  for (const auto& [type, data] : contents) {
    line += (line.empty() ? "" : " ") + type + "=" + (data ? std::to_string(data->size()) : "none");
  }
  return line.empty() ? "empty" : line;
}

std::string joined(const std::vector<std::string>& names) {
  std::string line;
  for (const auto& name : names) line += (line.empty() ? "" : ",") + name;
  return line;
}

}  // namespace kiv::testing
