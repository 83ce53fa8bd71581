#include "testsupport/GnomeShellDesktop.h"

#include "testsupport/SwayCompositor.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>


namespace kiv::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kMediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomShortcutFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// Until `name` has an owner on `bus`, or `limit`; false when `process` ended first.
bool waitForName(GDBusConnection* bus, const char* name, pid_t process, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!busNameHasOwner(bus, name)) {
    if (std::chrono::steady_clock::now() >= deadline || ::waitpid(process, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool onSearchPath(const std::string& program) {
  return runCommand({"sh", "-c", "command -v " + program}).status == 0;
}

std::string programOf(pid_t process) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(process) + "/exe", error).string();
}

// The state letter of `process` (R, S, D…); 0 when it is gone.
char stateOf(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // "pid (name) state …": the name may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// The system data folders as the shell would read them (XDG_DATA_DIRS, else GLib's default),
// each mirrored under `mirrors` by links to its entries, without gnome-shell/extensions: the
// shell finds extensions in every data folder, and what a package or an administrator put
// there (KivVoice's own among them) must not count, so the test's XDG_DATA_HOME is the only
// place it finds one. Everything else (schemas, icons, applications, the shell's modes) is the
// system's. Returns the mirrors' XDG_DATA_DIRS.
std::string dataFoldersWithoutExtensions(const fs::path& mirrors) {
  const char* given = std::getenv("XDG_DATA_DIRS");
  std::stringstream folders(given && *given ? given : "/usr/local/share:/usr/share");
  std::string value;
  int index = 0;
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) continue;
    const fs::path mirror = mirrors / std::to_string(index++);
    const auto linkEach = [](const fs::path& from, const fs::path& to, const char* except) {
      fs::create_directories(to);
      std::error_code listed;
      for (const auto& entry : fs::directory_iterator(from, listed))
        if (entry.path().filename() != except) fs::create_symlink(entry.path(), to / entry.path().filename());
    };
    linkEach(folder, mirror, "gnome-shell");
    if (fs::is_directory(fs::path(folder) / "gnome-shell", error))
      linkEach(fs::path(folder) / "gnome-shell", mirror / "gnome-shell", "extensions");
    value += (value.empty() ? "" : ":") + mirror.string();
  }
  return value;
}

}  // namespace

// GNOME Shell 43 starts an ibus-daemon of its own while it starts up, unless a systemd user
// unit runs IBus for its session (none runs here), and it passes g_spawn_async a child-setup
// function written in JavaScript. That function runs in the forked child before exec; when
// another of the shell's threads held a lock at the fork that the function then takes (seen:
// GLib's type lock, through g_type_get_qdata), the child waits for it for ever, and so does the
// shell's main thread, which reads g_spawn_async's pipe until the exec: it answers no D-Bus
// call again (CreateSession went unanswered about once in 40 starts with the processors
// busy). A child that still runs the shell's own program, asleep, seconds after its fork is
// such a one; ending it lets g_spawn_async return. The daemon it would have become adds
// nothing: the scene's IBus daemon runs already, and a second one without --replace exits.
class GnomeShellDesktop::HungForkReaper {
 public:
  explicit HungForkReaper(pid_t shell) : shell_(shell), program_(programOf(shell)) {
    thread_ = std::thread([this] { run(); });
  }
  ~HungForkReaper() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  HungForkReaper(const HungForkReaper&) = delete;
  HungForkReaper& operator=(const HungForkReaper&) = delete;

 private:
  static constexpr auto kHung = std::chrono::seconds(2);

  void run() {
    std::map<pid_t, std::chrono::steady_clock::time_point> asleepSince;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_; })) {
      if (program_.empty()) return;
      const auto now = std::chrono::steady_clock::now();
      std::map<pid_t, std::chrono::steady_clock::time_point> still;
      for (const pid_t child : processChildren(shell_)) {
        if (stateOf(child) != 'S' || programOf(child) != program_) continue;
        const auto since = asleepSince.contains(child) ? asleepSince[child] : now;
        if (now - since < kHung) {
          still[child] = since;
          continue;
        }
        ::kill(child, SIGKILL);
        std::fprintf(stderr, "gnome-shell's fork %d hung before its exec (the shell waits on it): ended it\n",
                     static_cast<int>(child));
      }
      asleepSince = std::move(still);
    }
  }

  const pid_t shell_;
  const std::string program_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

std::optional<std::string> GnomeShellDesktop::unavailableReason() {
  for (const char* program : {"gnome-shell", "gnome-screenshot", "gsettings"})
    if (!onSearchPath(program)) return std::string(program) + " is not installed (scripts/setup.sh installs it)";
  if (::access("/usr/libexec/gsd-media-keys", X_OK) != 0)
    return "gsd-media-keys is not installed (gnome-settings-daemon, scripts/setup.sh installs it)";
  return std::nullopt;
}

GnomeShellDesktop::GnomeShellDesktop(const fs::path& folder, int width, int height) : folder_(folder) {
  if (auto reason = unavailableReason()) throw std::runtime_error(*reason);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!runtime || !*runtime || !session || !*session)
    throw std::runtime_error("the shell needs a DesktopSession (XDG_RUNTIME_DIR, a session bus)");
  fs::create_directories(folder_);
  const auto started = std::chrono::steady_clock::now();
  // Where systemd's seat folder exists the shell takes systemd for running and asks the system
  // bus; a stand-in answers there, with nothing on it.
  systemBus_ = startBusDaemon({"--session", "--address=unix:path=" + (folder_ / "system-bus").string()},
                              folder_ / "system-bus.log");
  environment_.set("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address);
  environment_.set("XDG_SESSION_TYPE", "wayland");
  environment_.set("XDG_CURRENT_DESKTOP", "GNOME");
  environment_.set("XDG_DATA_DIRS", dataFoldersWithoutExtensions(folder_ / "data-dirs"));
  const std::string display = "wayland-gs" + std::to_string(::getpid());
  shell_ = startLoggedProgram({"gnome-shell", "--wayland", "--headless", "--virtual-monitor",
                                std::to_string(width) + "x" + std::to_string(height), "--no-x11",
                         "--wayland-display=" + display},
                        folder_ / "gnome-shell.log");
  if (shell_ <= 0) throw std::runtime_error("cannot start gnome-shell");
  hungForks_ = std::make_unique<HungForkReaper>(shell_);
  environment_.set("WAYLAND_DISPLAY", display);
  environment_.set("GDK_BACKEND", "wayland");
  environment_.set("QT_QPA_PLATFORM", "wayland");
  bus_ = g_dbus_connection_new_for_address_sync(
      session,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  const auto fail = [&](const std::string& what) {
    const std::string text = log();
    hungForks_.reset();
    endProcessTree(shell_);
    shell_ = -1;
    // No destructor runs after a throw here: the stand-in system bus ends with the shell.
    endProcessTree(systemBus_.pid);
    if (bus_) g_object_unref(std::exchange(bus_, nullptr));
    throw std::runtime_error(what + ":\n" + text);
  };
  const auto deadline = started + std::chrono::seconds(60);
  if (!bus_ || !waitForName(bus_, "org.gnome.Shell", shell_, std::chrono::seconds(60)) ||
      !waitForName(bus_, kRemoteDesktop, shell_, std::chrono::seconds(20)))
    fail("gnome-shell did not come up");

  // The shell takes its names early and answers once its start-up is through: the calls share
  // what is left of the start's own 60 s rather than 5 s each.
  const auto callBound = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 5000));
  };
  GError* error = nullptr;
  GVariant* created = g_dbus_connection_call_sync(bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                                                  kRemoteDesktop, "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, callBound(), nullptr, &error);
  if (!created) {
    const std::string why = error ? error->message : "no answer";
    g_clear_error(&error);
    // Sometimes the shell never answers at all: where its main thread waits is the lead.
    const std::string stack =
        runCommand({"timeout", "20", "gdb", "-batch", "-p", std::to_string(shell_), "-ex", "bt 40"}).output;
    fail("the shell's remote-desktop service made no session (" + why + "); the shell's main thread:\n" + stack +
         "\nits log");
  }
  const gchar* path = nullptr;
  g_variant_get(created, "(&o)", &path);
  remoteSession_ = path;
  g_variant_unref(created);
  GVariant* startedSession =
      g_dbus_connection_call_sync(bus_, kRemoteDesktop, remoteSession_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                  "Start", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, callBound(), nullptr, nullptr);
  if (!startedSession) fail("the shell's remote-desktop session did not start");
  g_variant_unref(startedSession);
  // The shell opens in the overview, which keeps the keyboard: Escape twice leaves it.
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tap({1});
  }
  startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

GnomeShellDesktop::~GnomeShellDesktop() {
  if (bus_ && !remoteSession_.empty()) {
    GVariant* stopped =
        g_dbus_connection_call_sync(bus_, kRemoteDesktop, remoteSession_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                    "Stop", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (stopped) g_variant_unref(stopped);
  }
  if (bus_) g_object_unref(bus_);
  hungForks_.reset();
  endProcessTree(mediaKeys_);
  endProcessTree(shell_);
  endProcessTree(systemBus_.pid);
  environment_.restore();
}

std::string GnomeShellDesktop::log() const {
  std::ifstream in(folder_ / "gnome-shell.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void GnomeShellDesktop::addCustomShortcut(const std::string& name, const std::string& command,
                                          const std::string& binding) {
  const std::string path = std::string(kCustomShortcutFolder) + "custom" + std::to_string(customShortcuts_.size()) + "/";
  customShortcuts_.push_back(path);
  std::string list = "[";
  for (const auto& each : customShortcuts_) list += (list.size() > 1 ? ", '" : "'") + each + "'";
  list += "]";
  const std::string schema = std::string(kMediaKeysSchema) + ".custom-keybinding:" + path;
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"name", name}, {"command", command}, {"binding", binding}}) {
    GVariant* quoted = g_variant_ref_sink(g_variant_new_string(value.c_str()));
    gchar* text = g_variant_print(quoted, FALSE);
    const bool set = runCommand({"gsettings", "set", schema, key, text}).status == 0;
    g_free(text);
    g_variant_unref(quoted);
    if (!set)
      throw std::runtime_error("gsettings refused the custom shortcut's " + key);
  }
  if (runCommand({"gsettings", "set", kMediaKeysSchema, "custom-keybindings", list}).status != 0)
    throw std::runtime_error("gsettings refused the custom shortcut list");
}

void GnomeShellDesktop::startMediaKeys() {
  mediaKeys_ = startLoggedProgram({"/usr/libexec/gsd-media-keys"}, folder_ / "gsd-media-keys.log");
  if (mediaKeys_ <= 0 || !waitForName(bus_, "org.gnome.SettingsDaemon.MediaKeys", mediaKeys_, std::chrono::seconds(30)))
    throw std::runtime_error("gsd-media-keys did not start");
  // It grabs the shortcuts through the shell right after it took its name.
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool GnomeShellDesktop::key(unsigned code, bool down) const {
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kRemoteDesktop, remoteSession_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
      g_variant_new("(ub)", code, down ? TRUE : FALSE), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

bool GnomeShellDesktop::tap(const std::vector<unsigned>& codes) const {
  bool ok = true;
  for (unsigned code : codes) ok = key(code, true) && ok;
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) ok = key(*code, false) && ok;
  return ok;
}

bool GnomeShellDesktop::screenshot(const fs::path& path) const {
  // A picture an earlier run left there never passes for this one.
  std::error_code error;
  fs::remove(path, error);
  const CommandResult taken = runCommand({"gnome-screenshot", "-f", path.string()});
  if (taken.status == 0 && fs::exists(path)) return true;
  std::fprintf(stderr, "gnome-screenshot made no %s (status %d): %s\n", path.c_str(), taken.status,
               taken.output.c_str());
  return false;
}

}  // namespace kiv::testing
