#include "testsupport/DesktopSession.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv::testing {
namespace {

pid_t spawnWithOutputFd(const std::vector<std::string>& arguments, int outputFd, const std::filesystem::path& log) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, 3);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + arguments[0]);
  return pid;
}

// The first line a program writes to descriptor 3, waiting at most 10 s.
std::string readLine(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 10000) == 1) {
    char c;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

GDBusConnection* connectTo(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

bool nameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

bool pumpMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<pid_t> processChildren(pid_t parent) { return childrenOf(parent); }

void endProcessTree(pid_t root) {
  if (root <= 0) return;
  for (pid_t child : childrenOf(root)) endProcessTree(child);
  kill(root, SIGTERM);
  int status = 0;
  // Our own children are reaped; a grandchild is reaped by whoever adopted it.
  for (int i = 0; i < 200; ++i) {
    const pid_t reaped = waitpid(root, &status, WNOHANG);
    if (reaped == root || (reaped < 0 && errno == ECHILD && kill(root, 0) != 0)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(root, SIGKILL);
  waitpid(root, &status, 0);
}

DesktopSession::DesktopSession(Options options) {
  try {
    start(options);
  } catch (...) {
    shutdown();
    throw;
  }
}

void DesktopSession::start(Options options) {
  char pattern[] = "/tmp/kiv-desktop-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make the desktop test folder");
  folder_ = pattern;
  for (const char* sub : {"xdg", "config", "cache", "data", "home"}) std::filesystem::create_directories(folder_ / sub);
  chmod((folder_ / "xdg").c_str(), 0700);
  // Without these the buses and dconf write into the user's home and parallel tests share state.
  environment_.set("XDG_RUNTIME_DIR", (folder_ / "xdg").string());
  environment_.set("XDG_CONFIG_HOME", (folder_ / "config").string());
  environment_.set("XDG_CACHE_HOME", (folder_ / "cache").string());
  environment_.set("XDG_DATA_HOME", (folder_ / "data").string());
  environment_.set("GSETTINGS_BACKEND", options.settingsInMemory ? std::optional<std::string>("memory") : std::nullopt);
  environment_.set("AT_SPI_BUS_ADDRESS", std::nullopt);
  environment_.set("NO_AT_BRIDGE", std::nullopt);

  if (options.xServer) {
    xvfb_ = std::make_unique<XvfbServer>("1280x1024x24", options.withoutExtensions);
    if (!xvfb_->isRunning()) throw std::runtime_error("cannot start Xvfb");
    environment_.set("DISPLAY", xvfb_->display());
  } else {
    environment_.set("DISPLAY", std::nullopt);
  }

  const BusDaemon bus =
      startBusDaemon({"--session", "--address=unix:path=" + (folder_ / "bus").string()}, folder_ / "dbus.log");
  busPid_ = bus.pid;
  busAddress_ = bus.address;
  // A client without a session bus would start a stray one through X11 auto-launch.
  environment_.set("DBUS_SESSION_BUS_ADDRESS", busAddress_);

  if (options.accessibilityBus) startAccessibilityBus();
}

BusDaemon startBusDaemon(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> command{"dbus-daemon", "--nofork", "--nopidfile", "--print-address=3"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  BusDaemon bus;
  try {
    bus.pid = spawnWithOutputFd(command, fds[1], log);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  close(fds[1]);
  bus.address = readLine(fds[0]);
  close(fds[0]);
  if (bus.address.empty()) {
    endProcessTree(bus.pid);
    throw std::runtime_error("the bus daemon did not start");
  }
  return bus;
}

pid_t startLoggedProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  try {
    return spawnWithOutputFd(arguments, -1, log);
  } catch (const std::runtime_error&) {
    return -1;
  }
}

bool busNameHasOwner(GDBusConnection* bus, const char* name) { return nameHasOwner(bus, name); }

void DesktopSession::startAccessibilityBus() {
  launcherPid_ = spawnWithOutputFd({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, -1,
                                   folder_ / "a11y.log");
  // Asking the bus for its address before the launcher owns the name would make D-Bus start a
  // second launcher, and ours would exit.
  GDBusConnection* bus = connectTo(busAddress_);
  bool ready = false;
  for (int i = 0; bus && i < 500 && !ready; ++i) {
    ready = nameHasOwner(bus, "org.a11y.Bus");
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (bus) g_object_unref(bus);
  if (!ready) throw std::runtime_error("the accessibility bus did not start");
}

std::optional<bool> DesktopSession::accessibilityEnabled() const {
  GDBusConnection* bus = connectTo(busAddress_);
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool enabled = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return enabled;
}

void DesktopSession::stopAccessibilityBus() {
  // The bus daemon (and the registry it started) first, then the launcher.
  endProcessTree(launcherPid_);
  launcherPid_ = -1;
}

void DesktopSession::restartSessionBus() {
  keepProcessWhenSessionBusEnds();
  stopAccessibilityBus();
  endProcessTree(busPid_);
  std::error_code ignored;
  std::filesystem::remove(folder_ / "bus", ignored);
  const BusDaemon bus =
      startBusDaemon({"--session", "--address=unix:path=" + (folder_ / "bus").string()}, folder_ / "dbus.log");
  busPid_ = bus.pid;
  busAddress_ = bus.address;
  environment_.set("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  startAccessibilityBus();
}

DesktopSession::~DesktopSession() { shutdown(); }

const std::string& DesktopSession::display() const {
  static const std::string none;
  return xvfb_ ? xvfb_->display() : none;
}

void keepProcessWhenSessionBusEnds() {
  // The shared connection, made now if nobody made it yet (the bus still answers).
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!shared) return;
  g_dbus_connection_set_exit_on_close(shared, FALSE);
  g_object_unref(shared);
}

void DesktopSession::shutdown() {
  if (busPid_ > 0) keepProcessWhenSessionBusEnds();
  stopAccessibilityBus();
  endProcessTree(busPid_);
  busPid_ = -1;
  xvfb_.reset();
  environment_.restore();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

}  // namespace kiv::testing
