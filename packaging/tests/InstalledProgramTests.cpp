// The installed KivVoice: `cmake --install` into a temporary root (DESTDIR, prefix /usr), the
// tree it lays out, the desktop files checked by their validators, the installed program run
// from its launcher on a private X server, and the helper's team identifier, which holds only
// where root alone can change the files.
#include "common/Sha256.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ProgramEnvironment.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kApp = "usr/lib/kivvoice/KivVoice.app";
const fs::path kHelper = kApp / "Contents/Helpers/KivVoiceInputMethod.app";

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class Pred>
bool waitUntil(Pred done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One run of a program, its output (standard output and error) in a file.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const fs::path& log) : log_(log) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    testing::ProgramEnvironment environment("debug");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environment.pointers()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void signal(int number) const { kill(pid_, number); }
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    waitUntil(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return status_.has_value();
        },
        limit);
    return status_;
  }
  std::string output() const { return readText(log_); }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end; its exit status and output.
std::pair<int, std::string> run(const std::vector<std::string>& arguments, const fs::path& log) {
  Program program(arguments, log);
  if (!program.started()) return {-1, "cannot start " + arguments.front()};
  auto status = program.waitForExit(300s);
  return {status.value_or(-1), program.output()};
}

// The one installed tree of this test program, made once, in a folder of the build tree: when
// the build tree is root's alone, so is the installed copy, as a package's would be.
class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::path(KIV_TEST_BINARY_DIR) / "install-root-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = new fs::path(pattern);
    testing::ScopedEnvironment environment;
    environment.set("DESTDIR", root_->string());
    auto [status, output] =
        run({KIV_CMAKE, "--install", KIV_BUILD_DIR, "--prefix", "/usr"}, *root_ / "install.log");
    installed_ = status == 0;
    installLog_ = new std::string(output);
  }
  static void TearDownTestSuite() {
    if (root_) fs::remove_all(*root_);
    delete root_;
    delete installLog_;
    root_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << *installLog_; }

  static const fs::path& root() { return *root_; }

  static fs::path* root_;
  static std::string* installLog_;
  static bool installed_;
};
fs::path* InstalledTree::root_ = nullptr;
std::string* InstalledTree::installLog_ = nullptr;
bool InstalledTree::installed_ = false;

// "Key=value" lines of a desktop entry.
std::map<std::string, std::string> desktopEntry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::istringstream in(readText(file));
  for (std::string line; std::getline(in, line);) {
    auto equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

std::pair<int, int> pngSize(const fs::path& file) {
  const std::string bytes = readText(file);
  if (bytes.size() < 24) return {0, 0};
  auto number = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
    return value;
  };
  return {number(16), number(20)};
}

TEST_F(InstalledTree, LaysOutTheBundlesWhereTheProgramsFindTheirFiles) {
  // The launcher is a relative link to the application's executable, so it works in any root.
  const fs::path launcher = root() / "usr/bin/kivvoice";
  ASSERT_TRUE(fs::is_symlink(launcher));
  EXPECT_TRUE(fs::read_symlink(launcher).is_relative());
  EXPECT_EQ(fs::canonical(launcher), fs::canonical(root() / kApp / "Contents/MacOS/KivVoice"));
  // So is the key sender's, which the desktop's key bindings name.
  const fs::path sender = root() / "usr/bin/kivvoice-key";
  ASSERT_TRUE(fs::is_symlink(sender));
  EXPECT_TRUE(fs::read_symlink(sender).is_relative());
  EXPECT_EQ(fs::canonical(sender), fs::canonical(root() / kApp / "Contents/MacOS/KivVoiceKey"));

  // The executables are the built ones, byte for byte (a signature manifest records the hash).
  const fs::path built = fs::path(KIV_APP_PROGRAM).parent_path().parent_path();
  for (const auto& [installed, original] : std::vector<std::pair<fs::path, fs::path>>{
           {kApp / "Contents/MacOS/KivVoice", KIV_APP_PROGRAM},
           {kApp / "Contents/MacOS/KivVoiceKey", fs::path(KIV_APP_PROGRAM).parent_path() / "KivVoiceKey"},
           {kApp / "Contents/MacOS/KivVoice.signature.v1.json", std::string(KIV_APP_PROGRAM) + ".signature.v1.json"},
           {kApp / "Contents/Info.json", built / "Info.json"},
           {kHelper / "Contents/MacOS/KivVoiceInputMethod", KIV_HELPER_PROGRAM},
           {kHelper / "Contents/MacOS/KivVoiceInputMethod.signature.v1.json",
            std::string(KIV_HELPER_PROGRAM) + ".signature.v1.json"},
           {kHelper / "Contents/Info.json", fs::path(KIV_HELPER_PROGRAM).parent_path().parent_path() / "Info.json"}}) {
    SCOPED_TRACE(installed.string());
    ASSERT_TRUE(fs::is_regular_file(root() / installed));
    EXPECT_EQ(sha256HexOfFile(root() / installed), sha256HexOfFile(original));
  }
  EXPECT_TRUE(fs::status(root() / kApp / "Contents/MacOS/KivVoice").permissions() == fs::perms(0755));
  // The inference libraries lie beside the bundle as files under their sonames, where the
  // program's RUNPATH looks, with the CPU modules; the baseline one runs on any x86-64.
  const fs::path libraries = root() / "usr/lib/kivvoice";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(libraries / "libggml-cpu-x64.so")));
  auto [lddStatus, ldd] = run({"ldd", (root() / kApp / "Contents/MacOS/KivVoice").string()}, root() / "ldd.log");
  ASSERT_EQ(lddStatus, 0) << ldd;
  for (const char* library : {"libggml-base.so", "libggml.so", "libwhisper.so", "libllama.so"}) {
    SCOPED_TRACE(library);
    const auto line = ldd.find(std::string("\t") + library);
    ASSERT_NE(line, std::string::npos) << ldd;
    const std::string entry = ldd.substr(line, ldd.find('\n', line) - line);
    EXPECT_NE(entry.find(" => " + (root() / kApp / "Contents/MacOS/../../..").string() + "/"), std::string::npos)
        << entry;
    const std::string soname = entry.substr(1, entry.find(' ') - 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(libraries / soname))) << soname;
  }
  EXPECT_TRUE(fs::status(root() / kHelper / "Contents/MacOS/KivVoiceInputMethod").permissions() == fs::perms(0755));
  auto helper = LinuxSecurityIdentityResolver().staticIdentity(root() / kHelper, ::geteuid());
  ASSERT_TRUE(helper);
  EXPECT_TRUE(helper->signatureIsValid);
  EXPECT_EQ(helper->bundleIdentifier, "com.kivvoice.inputmethod");
  auto application = LinuxSecurityIdentityResolver().staticIdentity(root() / kApp, ::geteuid());
  ASSERT_TRUE(application);
  EXPECT_TRUE(application->signatureIsValid);
  EXPECT_EQ(application->bundleIdentifier, "com.kivvoice.app");

  // Every resource, subfolders included, is installed unchanged.
  int resources = 0;
  for (const auto& entry : fs::recursive_directory_iterator(KIV_RESOURCES_SOURCE)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = fs::relative(entry.path(), KIV_RESOURCES_SOURCE);
    SCOPED_TRACE(relative.string());
    EXPECT_EQ(sha256HexOfFile(root() / kApp / "Contents/Resources" / relative), sha256HexOfFile(entry.path()));
    ++resources;
  }
  EXPECT_GE(resources, 4);

  // The menu entry starts the installed launcher; the icon sits in the folder of its size.
  auto entry = desktopEntry(root() / "usr/share/applications/com.kivvoice.app.desktop");
  EXPECT_EQ(entry["Exec"], "/usr/bin/kivvoice");
  EXPECT_EQ(entry["Categories"], "Utility;Accessibility;");
  // KWin grants the paste keystroke, and tells which window is active, to the program this
  // entry names.
  EXPECT_EQ(entry["X-KDE-Wayland-Interfaces"], "org_kde_kwin_fake_input,org_kde_plasma_window_management");
  // A Japanese user finds it by the words of a Japanese desktop.
  EXPECT_EQ(entry["GenericName[ja]"], "音声入力");
  EXPECT_NE(entry["Comment[ja]"], "");
  EXPECT_NE(entry["Keywords[ja]"].find("音声入力;"), std::string::npos);
  EXPECT_NE(entry["Keywords[ja]"].find("ディクテーション;"), std::string::npos);
  const std::string metainfo = readText(root() / "usr/share/metainfo/com.kivvoice.app.metainfo.xml");
  for (const char* japanese : {"<summary xml:lang=\"ja\">", "<p xml:lang=\"ja\">", "<keyword xml:lang=\"ja\">音声入力</keyword>",
                               "<keyword xml:lang=\"ja\">ディクテーション</keyword>"})
    EXPECT_NE(metainfo.find(japanese), std::string::npos) << japanese;
  const fs::path icons = root() / "usr/share/icons/hicolor";
  std::vector<fs::path> iconFiles;
  for (const auto& file : fs::recursive_directory_iterator(icons))
    if (file.is_regular_file()) iconFiles.push_back(fs::relative(file.path(), icons));
  ASSERT_EQ(iconFiles.size(), 1u);
  auto [width, height] = pngSize(icons / iconFiles[0]);
  EXPECT_EQ(iconFiles[0], fs::path(std::to_string(width) + "x" + std::to_string(height)) / "apps" /
                              (entry["Icon"] + ".png"));
  EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/metainfo/com.kivvoice.app.metainfo.xml"));
  EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/doc/kivvoice/copyright"));
  // The overlay's GNOME Shell extension, in the folder named by its uuid, where GNOME Shell
  // looks for the system's extensions, for the GNOME Shell of Debian 12.
  const fs::path extension = root() / "usr/share/gnome-shell/extensions/kivvoice-overlay@kivvoice.com";
  for (const char* file : {"metadata.json", "extension.js", "stylesheet.css"})
    EXPECT_TRUE(fs::is_regular_file(extension / file)) << file;
  const std::string metadata = readText(extension / "metadata.json");
  EXPECT_NE(metadata.find("\"uuid\": \"kivvoice-overlay@kivvoice.com\""), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("\"shell-version\": [\"43\""), std::string::npos) << metadata;
}

TEST_F(InstalledTree, DesktopEntryAndMetainfoPassTheirValidators) {
  for (const std::vector<std::string>& check : std::vector<std::vector<std::string>>{
           {"desktop-file-validate", (root() / "usr/share/applications/com.kivvoice.app.desktop").string()},
           // --no-net: the screenshot's address is not fetched.
           {"appstreamcli", "validate", "--no-net", "--explain",
            (root() / "usr/share/metainfo/com.kivvoice.app.metainfo.xml").string()}}) {
    auto [status, output] = run(check, root() / "validator.log");
    EXPECT_EQ(status, 0) << check.front() << ":\n" << output;
    // desktop-file-validate reports hints and warnings with status 0.
    EXPECT_EQ(output.find("warning:"), std::string::npos) << output;
  }
}

// The top-level windows on the private server, as a desktop would read them.
class XProbe {
 public:
  explicit XProbe(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XProbe() { xcb_disconnect(connection_); }

  std::optional<xcb_window_t> visibleWindowWithRole(const std::string& role) {
    std::optional<xcb_window_t> found;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return found;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      auto* attributes =
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
      const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (viewable && property(children[i], "WM_WINDOW_ROLE") == role) found = children[i];
    }
    std::free(tree);
    return found;
  }

  // The whole screen as a PNG file (a 24-bit Xvfb screen reads as 32-bit pixels).
  bool saveScreen(const fs::path& file) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    auto* image = xcb_get_image_reply(connection_,
                                      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                                                    screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                      nullptr);
    if (!image) return false;
    const QImage picture(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels,
                         QImage::Format_RGB32);
    fs::create_directories(file.parent_path());
    const bool saved = picture.copy().save(QString::fromStdString(file.string()), "PNG");
    std::free(image);
    return saved;
  }

  // The property's bytes, any type.
  std::string property(xcb_window_t window, const char* name) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    std::string value;
    if (reply) {
      const int bytes = xcb_get_property_value_length(reply);
      value.assign(static_cast<const char*>(xcb_get_property_value(reply)), bytes > 0 ? bytes : 0);
    }
    std::free(reply);
    return value;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
};

// WM_CLASS holds the instance and the class name, each ended by a NUL.
std::string windowClass(const std::string& wmClass) {
  auto first = wmClass.find('\0');
  if (first == std::string::npos) return {};
  return std::string(wmClass.c_str() + first + 1);
}

TEST_F(InstalledTree, InstalledProgramShowsItsMainWindowWithItsIconCatalogsAndTables) {
  // A table of a private language proves the program reads its tables from the installed
  // resource folder: the main window's title comes from it.
  const fs::path table = root() / kApp / "Contents/Resources/zz.lproj/Localizable.json";
  fs::create_directories(table.parent_path());
  std::ofstream(table) << R"({"KivVoice": "KivVoice zz"})";

  testing::DesktopSession desktop(testing::DesktopSession::Options{.accessibilityBus = false});
  testing::ScopedEnvironment environment;
  environment.set("HOME", (desktop.folder() / "home").string());
  environment.set("LC_ALL", std::nullopt);
  environment.set("LC_MESSAGES", std::nullopt);
  environment.set("LANG", "zz_ZZ");
  environment.set("QT_QPA_PLATFORM", std::nullopt);
  XProbe x(desktop.display());

  Program app({(root() / "usr/bin/kivvoice").string()}, desktop.folder() / "installed.log");
  ASSERT_TRUE(app.started());
  std::optional<xcb_window_t> window;
  ASSERT_TRUE(waitUntil([&] { return (window = x.visibleWindowWithRole("main-AppWindow-1")).has_value(); }))
      << app.output();
  // The main window's first show made the controller, which read the catalogs.
  ASSERT_TRUE(waitUntil([&] { return app.output().find("operation=startup") != std::string::npos; }))
      << app.output();

  // Qt adds the application's name to a title that differs from it.
  EXPECT_EQ(x.property(*window, "_NET_WM_NAME").rfind("KivVoice zz", 0), 0u) << x.property(*window, "_NET_WM_NAME");
  EXPECT_FALSE(x.property(*window, "_NET_WM_ICON").empty()) << "no window icon: KivVoice.png was not found";
  const auto entry = desktopEntry(root() / "usr/share/applications/com.kivvoice.app.desktop");
  EXPECT_EQ(windowClass(x.property(*window, "WM_CLASS")), entry.at("StartupWMClass"));
  // Looked at by hand: the installed program's windows as they first appear.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(x.saveScreen(fs::path(KIV_TEST_BINARY_DIR) / "screenshots/installed-program.png"));

  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(20s), 0) << app.output();
  const std::string output = app.output();
  for (const char* missing : {"catalog_unreadable", "descriptor_unreadable", "unreadable"})
    EXPECT_EQ(output.find(missing), std::string::npos) << output;
  // The inference libraries and the CPU code come from the installed tree, not from the build.
  EXPECT_NE(output.find("event=cpu_module_loaded variant="), std::string::npos) << output;
  EXPECT_NE(output.find("folder=" + (root() / "usr/lib/kivvoice").string() + "\n"), std::string::npos) << output;
  fs::remove_all(table.parent_path());
}

TEST_F(InstalledTree, AProgramWithoutItsResourcesSaysSo) {
  // The check above counts only if a missing resource shows in the output: the installed
  // executable in a bundle of its own, without resources, beside the libraries it needs.
  testing::DesktopSession desktop(testing::DesktopSession::Options{.accessibilityBus = false});
  testing::ScopedEnvironment environment;
  environment.set("HOME", (desktop.folder() / "home").string());
  const fs::path bundle = desktop.folder() / "bare/KivVoice.app";
  fs::create_directories(bundle / "Contents/MacOS");
  fs::copy_file(root() / kApp / "Contents/Info.json", bundle / "Contents/Info.json");
  std::error_code linked;
  fs::create_hard_link(root() / kApp / "Contents/MacOS/KivVoice", bundle / "Contents/MacOS/KivVoice", linked);
  if (linked) fs::copy_file(root() / kApp / "Contents/MacOS/KivVoice", bundle / "Contents/MacOS/KivVoice");
  for (const auto& entry : fs::directory_iterator(root() / "usr/lib/kivvoice"))
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("lib"))
      fs::copy_file(entry.path(), bundle.parent_path() / entry.path().filename());
  XProbe x(desktop.display());

  Program app({(bundle / "Contents/MacOS/KivVoice").string()}, desktop.folder() / "bare.log");
  std::optional<xcb_window_t> window;
  ASSERT_TRUE(waitUntil([&] { return (window = x.visibleWindowWithRole("main-AppWindow-1")).has_value(); }))
      << app.output();
  ASSERT_TRUE(waitUntil([&] { return app.output().find("catalog_unreadable") != std::string::npos; }))
      << app.output();
  // Its CPU code is the one beside its bundle.
  EXPECT_NE(app.output().find("event=cpu_module_loaded variant="), std::string::npos) << app.output();
  EXPECT_NE(app.output().find("folder=" + bundle.parent_path().string() + "\n"), std::string::npos) << app.output();
  EXPECT_TRUE(x.property(*window, "_NET_WM_ICON").empty());
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(20s), 0) << app.output();
}

// The helper's production identity: it starts and serves only from the application's install,
// while only root can change that install and both programs still have the hashes their
// manifests record.
TEST_F(InstalledTree, HelperServesOnlyFromTheApplicationsOwnUnchangedInstall) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a tree that root alone can change";
  if (!LinuxSecurityIdentityResolver::onlyRootCanChange(fs::canonical(root())))
    GTEST_SKIP() << "the build folder can be changed by others than root: " << root();

  const fs::path executable = root() / kHelper / "Contents/MacOS/KivVoiceInputMethod";
  // The same helper bundle alone in a folder a user owns (a home of theirs).
  const fs::path userTree = root() / "user-tree";
  fs::create_directories(userTree);
  fs::copy(root() / kHelper, userTree / "KivVoiceInputMethod.app", fs::copy_options::recursive);
  ASSERT_EQ(::chown(userTree.c_str(), 65534, 65534), 0);
  // A copy of the whole install whose application has one byte changed since it was signed.
  const fs::path changed = root() / "changed";
  fs::create_directories(changed);
  fs::copy(root() / kApp, changed / "KivVoice.app", fs::copy_options::recursive);
  std::ofstream(changed / "KivVoice.app/Contents/MacOS/KivVoice", std::ios::binary | std::ios::app) << '\0';

  struct Case {
    const char* where;
    fs::path program;
    bool serves;
  };
  const std::vector<Case> cases = {
      {"installed, root's alone", executable, true},
      {"a user's folder", userTree / "KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod", false},
      // The helper's own build folder holds no application.
      {"the build tree", KIV_HELPER_PROGRAM, false},
      {"an install whose application was changed",
       changed / "KivVoice.app/Contents/Helpers/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // Outside the build tree: the socket's path must fit a socket address (107 bytes) however
    // deep the clone is.
    std::string pattern = "/tmp/kiv-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path runtime = pattern;
    testing::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    environment.set("DISPLAY", std::nullopt);
    Program helper({c.program.string()}, root() / "helper.log");
    ASSERT_TRUE(helper.started());
    const fs::path socket = runtime / "com.kivvoice.inputmethod/bridge-v1.sock";
    if (c.serves) {
      EXPECT_TRUE(waitUntil([&] { return fs::is_socket(socket); })) << helper.output();
      helper.signal(SIGTERM);
      EXPECT_EQ(helper.waitForExit(20s), 0);
      EXPECT_FALSE(fs::exists(socket));
    } else {
      EXPECT_EQ(helper.waitForExit(20s), 1);
      EXPECT_FALSE(fs::exists(socket));
    }
    fs::remove_all(runtime);
  }
  fs::remove_all(userTree);
  fs::remove_all(changed);
}

}  // namespace
}  // namespace kiv
