#include "testsupport/SwayCompositor.h"

#include "testsupport/DesktopSession.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kiv::testing {

namespace fs = std::filesystem;

namespace {

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The focused node's process in sway's tree, searched depth first.
pid_t focusedIn(const nlohmann::json& node) {
  if (node.value("focused", false) && node.contains("pid")) return node["pid"].get<pid_t>();
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const auto& child : node[children]) {
      if (pid_t pid = focusedIn(child); pid > 0) return pid;
    }
  }
  return -1;
}

}  // namespace

namespace {

// Starts `arguments` (found on PATH) with `environment` (ours when null), standard input from
// /dev/null and standard output and error into `output`; -1 when it cannot start.
pid_t spawnInto(const std::vector<std::string>& arguments, int output, char** environment = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment ? environment : environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& arguments) {
  CommandResult result;
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return result;
  const pid_t pid = spawnInto(arguments, output[1]);
  ::close(output[1]);
  if (pid > 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, std::size_t(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(output[0]);
  return result;
}

pid_t startCommand(const std::vector<std::string>& arguments) {
  const int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawnInto(arguments, discard);
  ::close(discard);
  return pid;
}

std::optional<std::string> SwayCompositor::unavailableReason() {
  if (!onPath("sway")) return "sway is not installed (scripts/setup.sh installs it)";
  if (!onPath("wtype")) return "wtype is not installed (scripts/setup.sh installs it)";
  if (::geteuid() == 0) return "sway refuses to run as root; run the test through ctest, which starts it as nobody";
  return std::nullopt;
}

SwayCompositor::SwayCompositor(const fs::path& folder, const std::string& configuration) : folder_(folder) {
  if (auto reason = unavailableReason()) throw std::runtime_error(*reason);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) throw std::runtime_error("XDG_RUNTIME_DIR is not set");
  fs::create_directories(folder_);
  std::ofstream(folder_ / "sway.config") << configuration;
  const fs::path log = folder_ / "sway.log";

  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  for (const char* setting : {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"})
    environment.emplace_back(setting);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  pid_ = spawnInto({"sway", "-c", (folder_ / "sway.config").string()}, output, envp.data());
  ::close(output);
  const bool failed = pid_ <= 0;
  if (failed) throw std::runtime_error("cannot start sway");

  // Its display socket and its IPC socket (named after its process id) appear in the runtime folder.
  const fs::path ipc = fs::path(runtime) / ("sway-ipc." + std::to_string(::geteuid()) + "." + std::to_string(pid_) + ".sock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (display_.empty() || !fs::exists(ipc)) {
    if (std::chrono::steady_clock::now() >= deadline || ::waitpid(pid_, nullptr, WNOHANG) != 0) {
      const std::string text = this->log();
      endProcessTree(pid_);
      pid_ = -1;
      throw std::runtime_error("sway did not start:\n" + text);
    }
    for (const auto& entry : fs::directory_iterator(runtime)) {
      const std::string name = entry.path().filename();
      if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) display_ = name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  environment_.set("WAYLAND_DISPLAY", display_);
  environment_.set("SWAYSOCK", ipc.string());
  environment_.set("DISPLAY", std::nullopt);
  // A desktop has a keyboard all the time. Without one, the seat loses its keyboard each time a
  // run of wtype ends, and the focused window with it; so one virtual keyboard stays for the
  // compositor's life. Its keymap goes up with its first key, which can be lost: a harmless one.
  // wtype sleeps in microseconds of 32 bits, so one sleep longer than about 71 minutes wraps
  // round (a day's worth ended after some 8 minutes); a chain of hour-long ones lasts a day.
  std::vector<std::string> resident{"-k", "Shift_L"};
  for (int hour = 0; hour < 24; ++hour) {
    resident.push_back("-s");
    resident.push_back("3600000");
  }
  keyboard_ = startTyping(resident);
}

SwayCompositor::~SwayCompositor() {
  environment_.restore();
  endProcessTree(keyboard_);
  endProcessTree(pid_);
}

std::string SwayCompositor::log() const {
  std::ifstream in(folder_ / "sway.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> SwayCompositor::command(const std::string& text) const {
  auto result = runCommand({"swaymsg", text});
  if (result.status != 0) return std::nullopt;
  return result.output;
}

bool SwayCompositor::focusProcess(pid_t pid) const {
  return command("[pid=" + std::to_string(pid) + "] focus").has_value();
}

pid_t SwayCompositor::focusedProcess() const {
  auto tree = runCommand({"swaymsg", "-r", "-t", "get_tree"});
  if (tree.status != 0) return -1;
  auto json = nlohmann::json::parse(tree.output, nullptr, false);
  return json.is_discarded() ? -1 : focusedIn(json);
}

pid_t SwayCompositor::startTyping(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{"wtype"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return startCommand(command);
}

bool SwayCompositor::finishTyping(pid_t typing) const {
  if (typing <= 0) return false;
  int status = 0;
  if (::waitpid(typing, &status, 0) != typing) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SwayCompositor::type(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{"wtype"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runCommand(command).status == 0;
}

std::optional<SwayCompositor::Pixels> SwayCompositor::pixels() const {
  const fs::path file = folder_ / "pixels.ppm";
  if (runCommand({"grim", "-t", "ppm", file.string()}).status != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maximum = 0;
  Pixels out;
  in >> magic >> out.width >> out.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255 || out.width <= 0 || out.height <= 0) return std::nullopt;
  out.rgb.assign(std::istreambuf_iterator<char>(in), {});
  if (out.rgb.size() < std::size_t(out.width) * std::size_t(out.height) * 3) return std::nullopt;
  return out;
}

std::uint32_t SwayCompositor::Pixels::at(int x, int y) const {
  const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
  return std::uint32_t(std::uint8_t(rgb[i])) << 16 | std::uint32_t(std::uint8_t(rgb[i + 1])) << 8 |
         std::uint32_t(std::uint8_t(rgb[i + 2]));
}

}  // namespace kiv::testing
