#include "testsupport/KWinCompositor.h"

#include "testsupport/DesktopSession.h"
#include "testsupport/SwayCompositor.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>


namespace kiv::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKWinProgram = "/usr/bin/kwin_wayland";

GDBusConnection* kwinSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return nullptr;
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// An 8-bit RGBA PNG of `pixels` (rows of `width` RGBA quadruples).
bool writeRgbaPng(const fs::path& path, std::uint32_t width, std::uint32_t height, const std::string& pixels) {
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    raw.append(pixels, std::size_t(y) * width * 4, std::size_t(width) * 4);
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
               uLong(raw.size())) != Z_OK)
    return false;
  packed.resize(packedSize);
  std::ofstream out(path, std::ios::binary);
  const auto big = [](std::uint32_t value) {
    return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  };
  const auto chunk = [&](const char* type, const std::string& data) {
    const std::string typed = type + data;
    out << big(std::uint32_t(data.size())) << typed
        << big(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
  };
  out << "\x89PNG\r\n\x1a\n";
  chunk("IHDR", big(width) + big(height) + std::string{8, 6, 0, 0, 0});
  chunk("IDAT", packed);
  chunk("IEND", "");
  return bool(out);
}

}  // namespace

std::optional<std::string> KWinCompositor::unavailableReason() {
  if (!*KIV_FAKE_INPUT_KEYS_PROGRAM) return "the fake-input keyboard was not built (plasma-wayland-protocols, wayland-scanner)";
  if (::access(kKWinProgram, X_OK) != 0) return "kwin_wayland is not installed (kwin-wayland, scripts/setup.sh installs it)";
  if (runCommand({"sh", "-c", "test -x /usr/libexec/xdg-desktop-portal && "
                              "ls /usr/lib/*/libexec/xdg-desktop-portal-kde /usr/libexec/xdg-desktop-portal-kde 2>/dev/null"})
          .output.empty())
    return "the KDE desktop portal is not installed (xdg-desktop-portal-kde, scripts/setup.sh installs it)";
  return std::nullopt;
}

KWinCompositor::KWinCompositor(const fs::path& folder) : folder_(folder) {
  if (auto reason = unavailableReason()) throw std::runtime_error(*reason);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* data = std::getenv("XDG_DATA_HOME");
  if (!runtime || !*runtime || !data || !*data) throw std::runtime_error("KWin needs a DesktopSession");
  const auto started = std::chrono::steady_clock::now();
  // A plain copy leaves the file capability behind; the name stays kwin_wayland.
  fs::create_directories(folder_ / "bin");
  const fs::path program = folder_ / "bin" / "kwin_wayland";
  fs::copy_file(kKWinProgram, program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all);

  // KWin grants its restricted protocols to programs by their desktop files.
  const fs::path applications = fs::path(data) / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "kiv-fake-input-keys.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test keyboard\nNoDisplay=true\nExec=" << KIV_FAKE_INPUT_KEYS_PROGRAM
      << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
  std::ofstream(applications / "kiv-test-screenshots.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test screenshots\nNoDisplay=true\nExec="
      << fs::read_symlink("/proc/self/exe").string() << "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";

  // A window the test starts takes the focus, as a program started from the desktop's launcher
  // does (the launcher hands it an activation token). Without one, KWin's focus-stealing
  // prevention decides by timing: on a loaded machine KivVoice's own window was active again
  // before KWrite's came up, and KWrite stayed behind it without the focus.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    fs::create_directories(config);
    std::ofstream(fs::path(config) / "kwinrc", std::ios::app) << "\n[Windows]\nFocusStealingPreventionLevel=0\n";
  }

  environment_.set("XDG_CURRENT_DESKTOP", "KDE");
  environment_.set("XDG_SESSION_TYPE", "wayland");
  environment_.set("KDE_FULL_SESSION", "true");
  environment_.set("KDE_SESSION_VERSION", "5");
  environment_.set("DISPLAY", std::nullopt);
  const std::string display = "wayland-kw" + std::to_string(::getpid());
  // Its scripts' print() goes to its log (see windows()).
  pid_ = startLoggedProgram({"env", "QT_LOGGING_RULES=kwin_scripting.debug=true", program.string(), "--virtual", "--width", "1280", "--height", "800", "--socket", display,
                        "--no-lockscreen"},
                       folder_ / "kwin.log");
  if (pid_ <= 0) throw std::runtime_error("cannot start kwin_wayland");
  GDBusConnection* bus = kwinSessionBus();
  const auto deadline = started + std::chrono::seconds(60);
  bool up = false;
  while (bus && !(up = fs::exists(fs::path(runtime) / display) && busNameHasOwner(bus, "org.kde.kglobalaccel"))) {
    if (std::chrono::steady_clock::now() >= deadline || ::waitpid(pid_, nullptr, WNOHANG) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (bus) g_object_unref(bus);
  if (!up) {
    const std::string text = log();
    endProcessTree(pid_);
    pid_ = -1;
    throw std::runtime_error("kwin_wayland did not start:\n" + text);
  }
  environment_.set("WAYLAND_DISPLAY", display);
  environment_.set("QT_QPA_PLATFORM", "wayland");
  // The portal is started by the bus, with the bus's environment: it must find this desktop.
  runCommand({"dbus-update-activation-environment", "XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
              "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "KDE_FULL_SESSION",
              "KDE_SESSION_VERSION"});
  startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

KWinCompositor::~KWinCompositor() {
  environment_.restore();
  endProcessTree(pid_);
}

std::string KWinCompositor::log() const {
  std::ifstream in(folder_ / "kwin.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t KWinCompositor::startKeys(const std::vector<std::string>& steps) const {
  std::vector<std::string> command{KIV_FAKE_INPUT_KEYS_PROGRAM};
  command.insert(command.end(), steps.begin(), steps.end());
  return startLoggedProgram(command, folder_ / "keys.log");
}

bool KWinCompositor::finishKeys(pid_t typing) const {
  if (typing <= 0) return false;
  int status = 0;
  if (::waitpid(typing, &status, 0) != typing) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool KWinCompositor::keys(const std::vector<std::string>& steps) const { return finishKeys(startKeys(steps)); }

std::string KWinCompositor::runScript(const std::string& body) const {
  static int calls = 0;
  const std::string name = "kivscript" + std::to_string(::getpid()) + "x" + std::to_string(++calls);
  const fs::path script = folder_ / (name + ".js");
  // The script's own lines are told from KWin's by their mark.
  std::ofstream(script) << "var m = '" << name << " ';\ntry {\n" << body
                        << "\n} catch (e) { print(m + 'error ' + e); }\nprint(m + 'end');\n";
  const auto call = [](const std::string& path, const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> command{"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", path,
                                     "--method", method};
    command.insert(command.end(), args.begin(), args.end());
    return runCommand(command);
  };
  const auto loaded = call("/Scripting", "org.kde.kwin.Scripting.loadScript", {script.string(), name});
  if (loaded.status != 0) return "the KWin script did not load: " + loaded.output;
  call("/Scripting", "org.kde.kwin.Scripting.start", {});
  std::string found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream text(log());
    found.clear();
    bool ended = false;
    for (std::string line; std::getline(text, line);) {
      const auto at = line.find(name + " ");
      if (at == std::string::npos) continue;
      found += line.substr(at + name.size() + 1) + "\n";
      ended = ended || line.find(name + " end") != std::string::npos;
    }
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  call("/Scripting", "org.kde.kwin.Scripting.unloadScript", {name});
  return found.empty() ? "the KWin script printed nothing" : found;
}

std::string KWinCompositor::windows() const {
  return runScript(R"(  var list = workspace.stackingOrder || workspace.clientList();
  print(m + 'current_desktop=' + workspace.currentDesktop + ' desktops=' + workspace.desktops +
        ' active="' + (workspace.activeClient ? workspace.activeClient.caption : 'none') + '"');
  for (var i = 0; i < list.length; ++i) {
    var w = list[i], g = w.frameGeometry;
    print(m + i + ' caption="' + w.caption + '" class=' + w.resourceClass + ' pid=' + w.pid +
          ' desktop=' + w.desktop + ' active=' + w.active + ' minimized=' + w.minimized +
          ' hidden=' + w.hidden + ' keep_above=' + w.keepAbove + ' normal=' + w.normalWindow +
          ' managed=' + w.managed + ' wants_input=' + w.wantsInput +
          ' geometry=' + g.x + ',' + g.y + ' ' + g.width + 'x' + g.height);
  })");
}

bool KWinCompositor::activate(pid_t pid) const {
  const std::string printed = runScript(R"(  var list = workspace.clientList();
  for (var i = 0; i < list.length; ++i) {
    if (list[i].pid == )" + std::to_string(pid) + R"( && list[i].normalWindow) {
      workspace.activeClient = list[i];
      print(m + 'activated');
    }
  })");
  return printed.find("activated") != std::string::npos;
}

bool KWinCompositor::screenshot(const fs::path& path) const {
  GDBusConnection* bus = kwinSessionBus();
  if (!bus) return false;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    g_object_unref(bus);
    return false;
  }
  // KWin writes the pixels while we wait for its answer: read them on the side.
  std::string pixels;
  std::thread reader([&pixels, fd = pipeEnds[0]] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) pixels.append(buffer, std::size_t(n));
  });
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&pipeEnds[1], 1);  // takes the writing end
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
      g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, fds, nullptr,
      nullptr, nullptr);
  g_object_unref(fds);
  g_object_unref(bus);
  reader.join();
  ::close(pipeEnds[0]);
  if (!reply) return false;
  guint32 width = 0, height = 0, stride = 0, format = 0;
  GVariant* results = g_variant_get_child_value(reply, 0);
  g_variant_lookup(results, "width", "u", &width);
  g_variant_lookup(results, "height", "u", &height);
  g_variant_lookup(results, "stride", "u", &stride);
  g_variant_lookup(results, "format", "u", &format);
  g_variant_unref(results);
  g_variant_unref(reply);
  if (!width || !height || stride < width * 4 || pixels.size() < std::size_t(stride) * height) return false;
  // QImage's formats: 4-6 are 32-bit words 0xAARRGGBB (B, G, R, A in memory), 16-18 R, G, B, A bytes.
  const bool bgra = format >= 4 && format <= 6;
  std::string rgba;
  rgba.reserve(std::size_t(width) * height * 4);
  for (guint32 y = 0; y < height; ++y) {
    const char* row = pixels.data() + std::size_t(y) * stride;
    for (guint32 x = 0; x < width; ++x) {
      const char* p = row + std::size_t(x) * 4;
      rgba += bgra ? std::string{p[2], p[1], p[0], char(0xff)} : std::string{p[0], p[1], p[2], char(0xff)};
    }
  }
  return writeRgbaPng(path, width, height, rgba);
}

}  // namespace kiv::testing
