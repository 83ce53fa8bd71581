// The built-in application actions and the file search on a desktop of the test's own: XDG
// folders of desktop entries whose command records its start, a mimeapps.list naming the
// defaults, a file manager's search provider declaration, and a private session bus on which
// stand-ins serve the search provider and a D-Bus-activatable application. The file manager's
// program is this test program under another name (see fileManagerStandIn), so that a stand-in
// served here runs the very executable the file manager's entry names.
//
// GIO reads the XDG folders once per process, so the whole desktop is made once, before the
// first test, and each test looks at a different part of it. The trusted entries must belong
// to root: the tests that need them are skipped when not run as root (CI runs as root).
#include "KivVeskVoice/ConductorBackends/LocalFileSearchError.h"
#include "KivVeskVoice/ConductorBackends/LocalFileSearchService.h"
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"
#include "KivVeskVoice/ConductorExecutor/tests/ExecutorTestSupport.h"
#include "KivVeskVoice/ConductorExecutor/tests/desktop/DesktopStandIns.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "common/Logger.h"
#include "common/ManualExecutor.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/FileManagerSearch.h"
#include "platform/linux/ReadLink.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/MainThreadProbe.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::StandInService;
using Answer = StandInService::Answer;
using namespace std::chrono_literals;

constexpr uid_t nobodyUid = 65534;
constexpr const char* providerBusName = "org.kivvoice.TestFiles";
constexpr const char* providerPath = "/org/kivvoice/TestFiles/SearchProvider";

// The planted provider's part: a copy of this program that the user owns, asked to serve the
// search provider, leaves a mark for every call it gets and runs until it is ended.
[[maybe_unused]] const bool plantedProvider = [] {
  const char* bus = std::getenv("KIV_PLANTED_PROVIDER_BUS");
  const char* mark = std::getenv("KIV_PLANTED_MARK");
  if (!bus || !mark) return false;
  StandInService provider(bus, providerBusName, providerPath, testing::searchProviderInterface);
  std::ofstream(std::string(mark) + ".ready") << "ready\n";
  while (true) {
    if (!provider.calls().empty()) std::ofstream(mark, std::ios::app) << "planted-provider\n";
    std::this_thread::sleep_for(20ms);
  }
}();

std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> words;
  for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
  return words;
}

// The file manager's part: this program started as "<desktop>/bin/kivtest-files" records its
// arguments and its environment, and with "--gapplication-service" serves the search provider,
// recording what it hears, until it is ended.
[[maybe_unused]] const bool fileManagerStandIn = [] {
  const auto words = ownArguments();
  if (words.empty() || fs::path(words[0]).filename() != "kivtest-files") return false;
  const fs::path root = fs::path(words[0]).parent_path().parent_path();
  std::string line;
  for (std::size_t i = 1; i < words.size(); ++i) line += (i > 1 ? " " : "") + words[i];
  std::ofstream(root / "started", std::ios::app) << line << "\n";
  if (line != "--gapplication-service") ::_exit(0);
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus) ::_exit(1);
  StandInService provider(bus, providerBusName, providerPath, testing::searchProviderInterface);
  std::ofstream(root / "files-service.pid") << ::getpid() << "\n";
  std::size_t told = 0;
  while (true) {
    const auto calls = provider.calls();
    for (; told < calls.size(); ++told) {
      std::string heard = calls[told].method;
      for (const auto& word : calls[told].strings) heard += " " + word;
      std::ofstream(root / "files-service-heard", std::ios::app) << heard << "\n";
    }
    std::this_thread::sleep_for(20ms);
  }
}();

class TestDesktop final : public ::testing::Environment {
 public:
  static TestDesktop* instance;

  void SetUp() override {
    char pattern[] = "/tmp/kiv-desktop-apps-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make the desktop folder");
    root = pattern;
    for (const char* sub : {"bin", "system/applications", "system/gnome-shell/search-providers", "nobody/applications",
                            "groupw/applications", "data/applications", "config", "home", "xdg", "userbin",
                            "system/dbus-1/services", "data/dbus-1/services", "userdecl/gnome-shell/search-providers",
                            "empty-data"})
      fs::create_directories(root / sub);
    fs::permissions(root / "xdg", fs::perms::owner_all);
    // Records its environment and then its arguments (a recorded start means its environment is
    // there to read); on the way it runs programs a wrapper script would (uname, expr, grep),
    // found on its PATH.
    const fs::path record = root / "bin" / "record";
    script(record, "#!/bin/sh\nuname >/dev/null 2>&1; expr 1 + 1 >/dev/null 2>&1; echo x | grep -q x\nenv > '" +
                       (root / "env-").string() + "'\"$1\"\nprintf '%s\\n' \"$*\" >> '" + started().string() + "'\n");
    // The file manager's program: this test program (see fileManagerStandIn).
    const auto self = readLinkAt(AT_FDCWD, "/proc/self/exe");
    if (!self) throw std::runtime_error("cannot read this program's path");
    fs::create_symlink(*self, fileManager());

    // One entry per row of the table, as a desktop installs them.
    entry("system", "kivtest-files.desktop", "Test Files", "files", "inode/directory;", "", fileManager());
    entry("system", "kivtest-calendar.desktop", "Test Calendar", "calendar", "text/calendar;");
    entry("system", "kivtest-mail.desktop", "Test Mail", "mail", "x-scheme-handler/mailto;");
    entry("system", "kivtest-browser.desktop", "Test Browser", "browser %u", "x-scheme-handler/https;");
    entry("system", "kivtest-music.desktop", "Test Music", "music", "audio/mpeg;");
    entry("system", "org.gnome.Settings.desktop", "Test Settings", "settings", "");
    entry("system", "org.telegram.desktop.desktop", "Test Telegram", "telegram", "");
    // Asks to be started over D-Bus: it is started by its command all the same.
    entry("system", "sm.puri.Chatty.desktop", "Test Chats", "chats-by-command", "", "DBusActivatable=true\n");
    // An entry the system installed that asks for a terminal.
    entry("system", "kivtest-vim.desktop", "Test Vim", "vim", "x-kivtest/term;", "Terminal=true\n");
    // What any program the user runs could plant: programs in a folder early on PATH (among
    // them terminals, an opener, and what a wrapper script runs), and a launcher for GIO. Each
    // leaves a mark when it runs.
    for (const char* name : {"touch", "systemsettings", "planted-service", "uname", "expr", "grep", "gnome-terminal",
                             "x-terminal-emulator", "xterm", "xdg-open", "planted-launcher", "planted-browser"})
      script(root / "userbin" / name, "#!/bin/sh\necho " + std::string(name) + " >> '" + planted().string() + "'\n");
    for (const auto& item : fs::directory_iterator(root / "userbin"))
      if (::chown(item.path().c_str(), nobodyUid, nobodyUid) != 0 && ::geteuid() == 0)
        throw std::runtime_error("cannot give the planted programs to nobody");
    service("data", "org.kivvoice.Planted", root / "userbin" / "planted-service");
    // Started over D-Bus from a service file the system installed, naming the entry's program:
    // never used, the command is.
    service("system", "sm.puri.Chatty", root / "bin" / "record", " chats-by-bus");
    // Entries the system installed whose programs are looked for: one the bus could start from
    // the user's service file, one named bare that the system has (and the user planted on
    // PATH), one the system has not, and one that is the user's own program.
    entry("system", "org.kivvoice.Planted.desktop", "Planted", "planted-by-command", "", "DBusActivatable=true\n");
    rawEntry("kivtest-system-tool.desktop", "touch " + touched().string());
    rawEntry("systemsettings.desktop", "systemsettings");
    rawEntry("kivtest-user-program.desktop", (root / "userbin" / "planted-service").string());

    // Entries nobody should open: the user's own (a browser among them), one in a folder
    // another user owns, one in a folder its group may write.
    entry("data", "kivtest-user.desktop", "User Entry", "user", "x-kivtest/user;");
    entry("data", "kivtest-user-browser.desktop", "User Browser", "%u", "x-kivtest/user-browser;", "",
          root / "userbin" / "planted-browser");
    entry("nobody", "kivtest-nobody.desktop", "Nobody Entry", "nobody", "x-kivtest/nobody;");
    entry("groupw", "kivtest-groupw.desktop", "Group Entry", "groupw", "x-kivtest/groupw;");
    if (::chown((root / "nobody" / "applications").c_str(), nobodyUid, nobodyUid) != 0 && ::geteuid() == 0)
      throw std::runtime_error("cannot give the folder to nobody");
    fs::permissions(root / "groupw" / "applications", fs::perms::group_write, fs::perm_options::add);

    std::ofstream(root / "config" / "mimeapps.list") << "[Default Applications]\n"
                                                        "inode/directory=kivtest-files.desktop\n"
                                                        "text/calendar=kivtest-calendar.desktop\n"
                                                        "x-scheme-handler/mailto=kivtest-mail.desktop\n"
                                                        "x-scheme-handler/https=kivtest-browser.desktop\n"
                                                        "audio/mpeg=kivtest-music.desktop\n"
                                                        "x-kivtest/term=kivtest-vim.desktop\n"
                                                        "x-kivtest/user=kivtest-user.desktop\n"
                                                        "x-kivtest/user-browser=kivtest-user-browser.desktop\n"
                                                        "x-kivtest/nobody=kivtest-nobody.desktop\n"
                                                        "x-kivtest/groupw=kivtest-groupw.desktop\n";
    std::ofstream(root / "system" / "gnome-shell" / "search-providers" / "kivtest-files.ini")
        << "[Shell Search Provider]\nDesktopId=kivtest-files.desktop\nBusName=" << providerBusName
        << "\nObjectPath=" << providerPath << "\nVersion=2\n";
    // A folder of the user's, first in the data folders as Flatpak's user folder often is,
    // declaring a provider of the user's own for the file manager.
    std::ofstream(root / "userdecl" / "gnome-shell" / "search-providers" / "aaa.ini")
        << "[Shell Search Provider]\nDesktopId=kivtest-files.desktop\nBusName=org.kivvoice.Planted\nObjectPath="
        << providerPath << "\nVersion=2\n";
    if (::chown((root / "userdecl").c_str(), nobodyUid, nobodyUid) != 0 && ::geteuid() == 0)
      throw std::runtime_error("cannot give the declarations to nobody");

    environment.set("HOME", (root / "home").string());
    environment.set("XDG_DATA_HOME", (root / "data").string());
    environment.set("XDG_DATA_DIRS", (root / "userdecl").string() + ":" + (root / "system").string() + ":" +
                                         (root / "nobody").string() + ":" + (root / "groupw").string());
    environment.set("XDG_CONFIG_HOME", (root / "config").string());
    environment.set("XDG_CONFIG_DIRS", (root / "config-dirs").string());
    environment.set("XDG_RUNTIME_DIR", (root / "xdg").string());
    environment.set("XDG_CURRENT_DESKTOP", "GNOME");
    const char* path = std::getenv("PATH");
    environment.set("PATH", (root / "userbin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    environment.set("GSETTINGS_BACKEND", "memory");

    // A bus that starts services from the folders a session bus reads (after the environment
    // above), the user's own among them.
    std::ofstream(root / "bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                        "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                        "<busconfig><type>session</type><listen>unix:path="
                                     << (root / "bus").string()
                                     << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                        "<allow own=\"*\"/></policy><standard_session_servicedirs/></busconfig>\n";
    const auto bus = testing::startBusDaemon({"--nosyslog", "--config-file=" + (root / "bus.conf").string()},
                                             root / "dbus.log");
    busPid = bus.pid;
    busAddress = bus.address;
    environment.set("DBUS_SESSION_BUS_ADDRESS", busAddress);
    instance = this;
  }

  void TearDown() override {
    stopFileManager();
    testing::keepProcessWhenSessionBusEnds();
    testing::endProcessTree(busPid);
    environment.restore();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  fs::path started() const { return root / "started"; }
  fs::path fileManager() const { return root / "bin" / "kivtest-files"; }
  // What the file manager's provider, started as its service, heard.
  std::vector<std::string> fileManagerHeard() const {
    std::ifstream in(root / "files-service-heard");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The environment a recorded start of `first` (its first argument) ran with.
  std::map<std::string, std::string> environmentOf(const std::string& first) const {
    std::ifstream in(root / ("env-" + first));
    std::map<std::string, std::string> variables;
    for (std::string line; std::getline(in, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return variables;
  }
  // Ends the file manager started as a service, and waits until it is gone from the bus.
  void stopFileManager() const {
    std::ifstream in(root / "files-service.pid");
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0) return;
    ::kill(pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string pidText, name, state;
      if (!(stat >> pidText >> name >> state) || state == "Z") break;
      std::this_thread::sleep_for(10ms);
    }
    std::error_code ignored;
    fs::remove(root / "files-service.pid", ignored);
    fs::remove(root / "files-service-heard", ignored);
    std::this_thread::sleep_for(100ms);  // the bus sees the connection end
  }
  // The system's own service file for the provider's name, naming the file manager's program.
  void installFileManagerService(bool installed) const {
    const fs::path file = root / "system" / "dbus-1" / "services" / (std::string(providerBusName) + ".service");
    std::error_code ignored;
    if (!installed) {
      fs::remove(file, ignored);
      return;
    }
    std::ofstream(file) << "[D-BUS Service]\nName=" << providerBusName << "\nExec=" << fileManager().string()
                        << " --gapplication-service\n";
  }
  // A service file of the user's, in the folder the session bus reads first of the user's.
  void plantService(const std::string& fileName, const std::string& body) const {
    std::ofstream(root / "data" / "dbus-1" / "services" / fileName) << "[D-BUS Service]\n" << body;
  }
  // Where the planted programs leave their mark.
  fs::path planted() const { return root / "planted-ran"; }
  fs::path touched() const { return root / "touched-by-the-system"; }
  // Whether nothing the user planted ran within `limit`.
  bool nothingPlantedRan(std::chrono::milliseconds limit) const {
    std::this_thread::sleep_for(limit);
    return !fs::exists(planted());
  }
  // The lines the recording command wrote, one per start.
  std::vector<std::string> starts() const {
    std::ifstream in(started());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Whether the command recorded `line` after the first `skipped` starts, within `limit`.
  bool waitForStart(const std::string& line, std::chrono::milliseconds limit, std::size_t skipped = 0) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto lines = starts();
      for (std::size_t i = skipped; i < lines.size(); ++i)
        if (lines[i] == line) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string entryURL(const std::string& folder, const std::string& name) const {
    return "file://" + (root / folder / "applications" / name).string();
  }

  fs::path root;
  testing::ScopedEnvironment environment;
  pid_t busPid = -1;
  std::string busAddress;

 private:
  static void script(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  void service(const std::string& folder, const std::string& name, const fs::path& program,
               const std::string& arguments = "") {
    std::ofstream(root / folder / "dbus-1" / "services" / (name + ".service"))
        << "[D-BUS Service]\nName=" << name << "\nExec=" << program.string() << arguments << "\n";
  }
  void rawEntry(const std::string& name, const std::string& exec) {
    std::ofstream(root / "system" / "applications" / name)
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n";
  }
  void entry(const std::string& folder, const std::string& name, const std::string& title, const std::string& line,
             const std::string& types, const std::string& extra = "", const fs::path& program = {}) {
    std::ofstream(root / folder / "applications" / name)
        << "[Desktop Entry]\nType=Application\nName=" << title
        << "\nExec=" << (program.empty() ? root / "bin" / "record" : program).string() << " " << line << "\n"
        << (types.empty() ? "" : "MimeType=" + types + "\n") << extra;
  }
};

TestDesktop* TestDesktop::instance = nullptr;
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new TestDesktop);

const TestDesktop& desktop() { return *TestDesktop::instance; }

bool runsAsRoot() { return ::geteuid() == 0; }

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

#define REQUIRE_ROOT()                                                     \
  do {                                                                     \
    if (!runsAsRoot()) GTEST_SKIP() << "the trusted entries must belong to root"; \
  } while (false)

// The file manager's provider is asked only when its process runs a program the system
// installed: a stand-in in this process is one when this program is root's, in root's folders.
bool standInsAreTrusted() {
  const auto self = readLinkAt(AT_FDCWD, "/proc/self/exe");
  return runsAsRoot() && self && DesktopApplications::isTrustedProgram(*self);
}

#define REQUIRE_TRUSTED_STAND_INS()                                                                  \
  do {                                                                                               \
    if (!standInsAreTrusted()) GTEST_SKIP() << "the stand-ins' program must be root's, in root's folders"; \
  } while (false)

// ---- Applications ------------------------------------------------------------------------------

// Every row of the table finds its entry here and starts its program, by name; the messages
// row's entry asks to be started over D-Bus and is started by its command all the same, so the
// process that owns its bus name hears nothing.
TEST(DesktopCounterparts, EveryRowOfTheTableLaunchesItsEntry) {
  REQUIRE_ROOT();
  StandInService chats(desktop().busAddress, "sm.puri.Chatty", "/sm/puri/Chatty", testing::applicationInterface);
  const DesktopApplications applications;
  const struct {
    const char* bundle;
    const char* desktopId;
    const char* name;
    const char* line;  // what the started program records
  } rows[] = {
      {"com.apple.finder", "kivtest-files.desktop", "Test Files", "files"},
      {"com.apple.iCal", "kivtest-calendar.desktop", "Test Calendar", "calendar"},
      {"com.apple.mail", "kivtest-mail.desktop", "Test Mail", "mail"},
      {"com.apple.MobileSMS", "sm.puri.Chatty.desktop", "Test Chats", "chats-by-command"},
      {"com.apple.Safari", "kivtest-browser.desktop", "Test Browser", "browser"},
      {"com.apple.Music", "kivtest-music.desktop", "Test Music", "music"},
      {"com.apple.systempreferences", "org.gnome.Settings.desktop", "Test Settings", "settings"},
      {"ru.keepcoder.Telegram", "org.telegram.desktop.desktop", "Test Telegram", "telegram"},
  };
  for (const auto& row : rows) {
    const auto found = applications.counterpart(row.bundle);
    ASSERT_TRUE(found.has_value()) << row.bundle;
    EXPECT_EQ(found->desktopId, row.desktopId);
    EXPECT_EQ(found->name, row.name);
    EXPECT_EQ(found->entryURL, desktop().entryURL("system", row.desktopId));
    EXPECT_EQ(DesktopApplications::launch(found->entryURL), row.name) << row.bundle;
    EXPECT_TRUE(desktop().waitForStart(row.line, 5s)) << row.bundle;
  }
  EXPECT_TRUE(chats.calls().empty());
  EXPECT_FALSE(desktop().waitForStart("chats-by-bus", 100ms));
}

// What runs is what was checked. A D-Bus-activatable entry whose bus name the user's own
// service file declares is started by its command, never by the bus; a bare program name is
// the system's program, not the one planted earlier on PATH; and an entry whose program is not
// the system's (KDE's settings here, found only on PATH, or the user's own) is refused with
// the reason. Nothing planted ever runs.
TEST(DesktopCounterparts, WhatRunsIsTheCheckedProgramNeverOneThePathOrTheUsersBusNames) {
  REQUIRE_ROOT();
  std::mutex mutex;
  std::vector<std::string> refusals;
  Logger::setSink([&](const LogRecord& record) {
    const std::lock_guard lock(mutex);
    if (record.message.find("_refused") != std::string::npos) refusals.push_back(record.message);
  });
  const auto before = desktop().starts().size();
  EXPECT_TRUE(DesktopApplications::launch(desktop().entryURL("system", "org.kivvoice.Planted.desktop")));
  EXPECT_TRUE(desktop().waitForStart("planted-by-command", 5s, before));
  EXPECT_TRUE(DesktopApplications::launch(desktop().entryURL("system", "kivtest-system-tool.desktop")));
  EXPECT_TRUE(eventually([&] { return fs::exists(desktop().touched()); }, 5s));

  const bool systemHasKdeSettings = fs::exists("/usr/bin/systemsettings");
  const DesktopApplications kde(DesktopApplications::rulesFor("KDE"));
  const DesktopApplications userProgram(std::vector<DesktopApplications::Rule>{
      {.bundleIdentifier = "test.user.program", .desktopIds = {"kivtest-user-program.desktop"}}});
  const struct {
    const char* why;
    const DesktopApplications& applications;
    const char* bundle;
    const char* entry;
    const char* reason;
  } refused[] = {
      {"KDE's settings found only on PATH", kde, "com.apple.systempreferences", "systemsettings.desktop", "not_found"},
      {"the user's own program", userProgram, "test.user.program", "kivtest-user-program.desktop",
       "untrusted_program"},
  };
  for (const auto& r : refused) {
    if (systemHasKdeSettings && std::string_view(r.entry) == "systemsettings.desktop") continue;
    const auto found = r.applications.counterpart(r.bundle);
    ASSERT_FALSE(found.has_value()) << r.why;
    EXPECT_EQ(found.error(), CounterpartRefusal::untrustedEntry) << r.why;
    EXPECT_FALSE(DesktopApplications::launch(desktop().entryURL("system", r.entry))) << r.why;
    const std::lock_guard lock(mutex);
    EXPECT_TRUE(std::ranges::any_of(refusals, [&](const std::string& line) {
      return line.find(std::string("entry=") + r.entry) != std::string::npos &&
             line.find(std::string("reason=") + r.reason) != std::string::npos;
    })) << r.why;
  }
  Logger::setSink({});
  EXPECT_TRUE(desktop().nothingPlantedRan(300ms));
}

// Entries the system did not install are refused, as an unsigned application is: found, but
// never opened, even when their URL is handed to the opener directly.
TEST(DesktopCounterparts, EntriesTheSystemDidNotInstallAreRefused) {
  const struct {
    const char* why;
    const char* type;
    const char* folder;
    const char* name;
    const char* line;
  } cases[] = {
      {"the user's own entry", "x-kivtest/user", "data", "kivtest-user.desktop", "user"},
      {"a folder another user owns", "x-kivtest/nobody", "nobody", "kivtest-nobody.desktop", "nobody"},
      {"a folder its group may write", "x-kivtest/groupw", "groupw", "kivtest-groupw.desktop", "groupw"},
  };
  for (const auto& c : cases) {
    const DesktopApplications applications(
        std::vector<DesktopApplications::Rule>{{.bundleIdentifier = "test.app", .contentTypes = {c.type}}});
    const auto found = applications.counterpart("test.app");
    ASSERT_FALSE(found.has_value()) << c.why;
    EXPECT_EQ(found.error(), CounterpartRefusal::untrustedEntry) << c.why;
    EXPECT_FALSE(DesktopApplications::launch(desktop().entryURL(c.folder, c.name))) << c.why;
    EXPECT_FALSE(desktop().waitForStart(c.line, 100ms)) << c.why;
  }
  // The opener launches only desktop entries the system installed, never xdg-open's way.
  XdgOpenWorkspace workspace(nullptr);
  EXPECT_FALSE(workspace.openURL(desktop().entryURL("data", "kivtest-user.desktop")));
}

// The actions' pane asks for the counterparts on every redraw: a refusal is logged once, and
// again only when what is refused changes.
TEST(DesktopCounterparts, ARefusalIsLoggedOncePerChange) {
  std::mutex mutex;
  std::vector<std::string> refusals;
  Logger::setSink([&](const LogRecord& record) {
    const std::lock_guard lock(mutex);
    if (record.message.find("event=counterpart_refused") != std::string::npos) refusals.push_back(record.message);
  });
  auto lookUp = [](const char* type) {
    const DesktopApplications applications(
        std::vector<DesktopApplications::Rule>{{.bundleIdentifier = "test.once", .contentTypes = {type}}});
    return applications.counterpart("test.once");
  };
  for (int redraw = 0; redraw < 5; ++redraw) EXPECT_FALSE(lookUp("x-kivtest/user"));
  EXPECT_FALSE(lookUp("x-kivtest/nobody"));
  EXPECT_FALSE(lookUp("x-kivtest/nobody"));
  EXPECT_FALSE(lookUp("x-kivtest/none"));  // none now: the refusal has ended
  EXPECT_FALSE(lookUp("x-kivtest/nobody"));
  Logger::setSink({});
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_NE(refusals[0].find("entry=kivtest-user.desktop"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[1].find("entry=kivtest-nobody.desktop"), std::string::npos) << refusals[1];
  EXPECT_NE(refusals[2].find("entry=kivtest-nobody.desktop"), std::string::npos) << refusals[2];
}

TEST(DesktopCounterparts, NoDefaultOrNoKnownEntryIsNoCounterpart) {
  const DesktopApplications applications(std::vector<DesktopApplications::Rule>{
      {.bundleIdentifier = "test.type", .contentTypes = {"x-kivtest/none"}},
      {.bundleIdentifier = "test.scheme", .uriSchemes = {"x-kivtest-none"}},
      {.bundleIdentifier = "test.ids", .desktopIds = {"org.example.Missing.desktop"}},
  });
  for (const char* bundle : {"test.type", "test.scheme", "test.ids", "com.apple.mail"}) {
    const auto found = applications.counterpart(bundle);
    ASSERT_FALSE(found.has_value()) << bundle;
    EXPECT_EQ(found.error(), CounterpartRefusal::noCounterpart) << bundle;
  }
}

TEST(DesktopCounterparts, TheSettingsEntryFollowsTheRunningDesktop) {
  auto settingsOf = [](std::string_view currentDesktop) {
    for (const auto& rule : DesktopApplications::rulesFor(currentDesktop))
      if (rule.bundleIdentifier == "com.apple.systempreferences") return rule.desktopIds;
    return std::vector<std::string>{"(no rule)"};
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(settingsOf("GNOME"), (Ids{"org.gnome.Settings.desktop", "gnome-control-center.desktop"}));
  EXPECT_EQ(settingsOf("ubuntu:GNOME"), (Ids{"org.gnome.Settings.desktop", "gnome-control-center.desktop"}));
  EXPECT_EQ(settingsOf("KDE"), (Ids{"systemsettings.desktop", "kdesystemsettings.desktop"}));
  EXPECT_EQ(settingsOf("XFCE"), (Ids{"xfce4-settings-manager.desktop"}));
  EXPECT_EQ(settingsOf("sway"), Ids{});
  EXPECT_EQ(settingsOf(""), Ids{});
}

// ---- File search -------------------------------------------------------------------------------

TEST(FileManagerSearch, TheDefaultFileManagersVersionTwoProviderIsFound) {
  REQUIRE_ROOT();
  // The user's folder comes first in the data folders; its declaration is not the system's.
  const auto found = FileManagerSearch::find();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (FileManagerSearch::Provider{"kivtest-files.desktop", providerBusName, providerPath}));

  // Declarations read as the shell reads them: of this file manager, version 2, with a proper
  // bus name and path; the first folder that has one wins.
  const fs::path first = desktop().root / "declarations" / "first";
  const fs::path second = desktop().root / "declarations" / "second";
  auto declare = [](const fs::path& folder, const std::string& name, const std::string& body) {
    fs::create_directories(folder / "gnome-shell" / "search-providers");
    std::ofstream(folder / "gnome-shell" / "search-providers" / name) << "[Shell Search Provider]\n" << body;
  };
  declare(first, "a.ini", "DesktopId=fm.desktop\nBusName=org.example.Old\nObjectPath=/org/example/Old\nVersion=1\n");
  declare(first, "b.ini", "DesktopId=other.desktop\nBusName=org.example.Other\nObjectPath=/o\nVersion=2\n");
  declare(first, "c.ini", "DesktopId=fm.desktop\nBusName=:1.42\nObjectPath=/o\nVersion=2\n");
  declare(first, "d.ini", "DesktopId=fm.desktop\nBusName=org.example.Fm\nObjectPath=not-a-path\nVersion=2\n");
  declare(first, "e.txt", "DesktopId=fm.desktop\nBusName=org.example.Txt\nObjectPath=/o\nVersion=2\n");
  EXPECT_EQ(FileManagerSearch::find("fm.desktop", {first}), std::nullopt);
  declare(second, "z.ini", "DesktopId=fm.desktop\nBusName=org.example.Fm\nObjectPath=/org/example/Fm\nVersion=2\n");
  EXPECT_EQ(FileManagerSearch::find("fm.desktop", {first, second}),
            (FileManagerSearch::Provider{"fm.desktop", "org.example.Fm", "/org/example/Fm"}));
}

TEST(FileManagerSearch, TheQuerysWordsAreTheTerms) {
  using Terms = std::vector<std::string>;
  const struct {
    std::string query;
    Terms terms;
  } cases[] = {
      {"quarterly report", {"quarterly", "report"}},
      {"budget", {"budget"}},
      {"  two   spaces ", {"two", "spaces"}},
      {"請求書\u3000２０２４", {"請求書", "２０２４"}},  // an ideographic space separates
      {"naïve café", {"naïve", "café"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FileManagerSearch::terms(c.query), c.terms) << c.query;
}

// The provider gets exactly the words, through LaunchSearch only: the methods that return hits
// are never called.
TEST(FileManagerSearch, TheProviderGetsTheWordsAndNothingReturnsHits) {
  REQUIRE_TRUSTED_STAND_INS();
  StandInService provider(desktop().busAddress, providerBusName, providerPath, testing::searchProviderInterface);
  XdgOpenWorkspace workspace(nullptr);
  EXPECT_TRUE(workspace.offersFileSearch());
  EXPECT_EQ(workspace.showSearchResults("quarterly report"), FileSearchAnswer::accepted);
  const auto calls = provider.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "LaunchSearch");
  EXPECT_EQ(calls[0].strings, (std::vector<std::string>{"quarterly", "report"}));
}

// A refusal, a provider that is not on the bus and no session bus at all are refusals; one that
// never answers is told apart, since it may still show the search.
TEST(FileManagerSearch, ARefusalNoProviderOrNoAnswerWithinTheWaitIsNotAccepted) {
  REQUIRE_TRUSTED_STAND_INS();
  const std::vector<std::string> words = {"quarterly", "report"};
  const FileManagerSearch::Provider provider{"kivtest-files.desktop", providerBusName, providerPath};
  {
    StandInService refusing(desktop().busAddress, providerBusName, providerPath, testing::searchProviderInterface);
    refusing.setAnswer("LaunchSearch", Answer::error);
    EXPECT_EQ(FileManagerSearch::launchSearch(provider, words, 5s), FileSearchAnswer::refused);
    EXPECT_EQ(refusing.calls().size(), 1u);
  }
  {
    // Nobody owns the name now, and the bus cannot start one.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(FileManagerSearch::launchSearch(provider, words, 5s), FileSearchAnswer::refused);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  }
  {
    StandInService hanging(desktop().busAddress, providerBusName, providerPath, testing::searchProviderInterface);
    hanging.setAnswer("LaunchSearch", Answer::hold);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(FileManagerSearch::launchSearch(provider, words, 300ms), FileSearchAnswer::noAnswer);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(hanging.calls().size(), 1u);
  }
  {
    StandInService provider2(desktop().busAddress, providerBusName, providerPath, testing::searchProviderInterface);
    testing::ScopedEnvironment noBus;
    noBus.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    noBus.set("XDG_RUNTIME_DIR", (desktop().root / "home").string());
    EXPECT_EQ(FileManagerSearch::launchSearch(provider, words, 5s), FileSearchAnswer::refused);
    EXPECT_TRUE(provider2.calls().empty());
  }
}

// The search goes only to a provider whose process runs a program the system installed. Not
// running, it is not started from the user's own service file for its name; running from a
// program the user owns, it is not asked. Either way the refusal comes at once and nothing
// planted runs or hears the words.
TEST(FileManagerSearch, OnlyAProviderRunningTheSystemsProgramIsAsked) {
  REQUIRE_ROOT();
  const std::vector<std::string> words = {"quarterly", "report"};
  const FileManagerSearch::Provider provider{"kivtest-files.desktop", providerBusName, providerPath};
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(FileManagerSearch::launchSearch(provider, words, 5s), FileSearchAnswer::refused);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);

  // A copy of this test program that the user owns serves the provider (see plantedProvider).
  const fs::path program = desktop().root / "userbin" / "kivtest-planted-provider";
  fs::copy_file("/proc/self/exe", program, fs::copy_options::overwrite_existing);
  ASSERT_EQ(::chown(program.c_str(), nobodyUid, nobodyUid), 0);
  const fs::path mark = desktop().root / "planted-provider-heard";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("KIV_PLANTED_PROVIDER_BUS", desktop().busAddress.c_str(), 1);
    ::setenv("KIV_PLANTED_MARK", mark.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), "--gtest_filter=-*", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool ready = eventually([&] { return fs::exists(mark.string() + ".ready"); }, 20s);
  before = std::chrono::steady_clock::now();
  const FileSearchAnswer asked = FileManagerSearch::launchSearch(provider, words, 5s);
  const auto waited = std::chrono::steady_clock::now() - before;
  std::this_thread::sleep_for(300ms);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(ready);
  EXPECT_EQ(asked, FileSearchAnswer::refused);
  EXPECT_LT(waited, 2s);
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_TRUE(desktop().nothingPlantedRan(0ms));
}

// The query's bounds hold before the file manager is asked: trimmed, at most 160 Unicode
// scalars, no control or format character; a refusal never reaches the provider.
TEST(FileManagerSearch, TheQueryBoundsHoldBeforeTheFileManagerIsAsked) {
  REQUIRE_TRUSTED_STAND_INS();
  StandInService provider(desktop().busAddress, providerBusName, providerPath, testing::searchProviderInterface);
  auto workspace = std::make_shared<XdgOpenWorkspace>(nullptr);
  LocalFileSearchService service(workspace);
  std::string longest;
  for (int i = 0; i < 160; ++i) longest += (i % 10 == 9) ? " " : "é";
  longest.back() = 'x';
  const struct {
    const char* what;
    std::string query;
    std::optional<std::string> handedOver;  // none: invalidQuery, nothing asked
  } cases[] = {
      {"spaces around", "  budget 2024 \n", "budget 2024"},
      {"exactly 160 scalars", longest, longest},
      {"161 scalars", longest + "x", std::nullopt},
      {"only white space", " \n\t ", std::nullopt},
      {"a tab inside", "budget\t2024", std::nullopt},
      {"a line break inside", "budget\n2024", std::nullopt},
      {"a format character", "budget\u200B2024", std::nullopt},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    const auto got = service.searchLocalFiles(c.query);
    if (!c.handedOver) {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_TRUE(got.error().is(LocalFileSearchError::invalidQuery)) << c.what;
      EXPECT_EQ(provider.calls().size(), asked) << c.what;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(got->query, *c.handedOver) << c.what;
    ASSERT_EQ(provider.calls().size(), ++asked) << c.what;
    EXPECT_EQ(provider.calls().back().strings, FileManagerSearch::terms(*c.handedOver)) << c.what;
  }
  // A refusal by the file manager is its own error.
  provider.setAnswer("LaunchSearch", Answer::error);
  const auto refused = service.searchLocalFiles("budget");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is(LocalFileSearchError::finderRejectedQuery));
}

// A file manager that is not running is started here, by the program its trusted entry names,
// with the arguments of the system's own service file for its name, and then hears the words.
TEST(FileManagerSearch, AFileManagerNotRunningIsStartedByItsOwnProgram) {
  REQUIRE_TRUSTED_STAND_INS();
  desktop().installFileManagerService(true);
  const FileManagerSearch::Provider provider{"kivtest-files.desktop", providerBusName, providerPath};
  const auto answer = FileManagerSearch::launchSearch(provider, {"quarterly", "report"}, 10s);
  eventually([] { return !desktop().fileManagerHeard().empty(); }, 2s);
  const auto heard = desktop().fileManagerHeard();
  desktop().stopFileManager();
  desktop().installFileManagerService(false);
  EXPECT_EQ(answer, FileSearchAnswer::accepted);
  EXPECT_EQ(heard, std::vector<std::string>{"LaunchSearch quarterly report"});
  EXPECT_TRUE(desktop().waitForStart("--gapplication-service", 1s));
  EXPECT_TRUE(desktop().nothingPlantedRan(0ms));
}

// ---- The launch rule against what the user could plant ----------------------------------------

// Starts a copy of this program at `program`, serving the file manager's provider name as
// plantedProvider does; its pid, once it serves.
pid_t startSquatter(const fs::path& program, const fs::path& mark) {
  fs::copy_file("/proc/self/exe", program, fs::copy_options::overwrite_existing);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("KIV_PLANTED_PROVIDER_BUS", desktop().busAddress.c_str(), 1);
    ::setenv("KIV_PLANTED_MARK", mark.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), "--gtest_filter=-*", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child > 0 && !eventually([&] { return fs::exists(mark.string() + ".ready"); }, 20s)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

void endSquatter(pid_t child) {
  if (child <= 0) return;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(100ms);  // the bus sees the name go
}

// Each way a user's program could make a spoken action run something of its own, tried
// against the actions' own code on this desktop. Every planted program leaves a mark when it
// runs (and a planted provider when it hears anything): none may appear. Where an honest path
// exists beside the attack, the real program still starts.
TEST(LaunchRule, NothingTheUserPlantedEverRuns) {
  REQUIRE_TRUSTED_STAND_INS();
  const std::vector<std::string> words = {"quarterly", "report"};
  const FileManagerSearch::Provider provider{"kivtest-files.desktop", providerBusName, providerPath};
  const std::string files = desktop().entryURL("system", "kivtest-files.desktop");
  const fs::path squatterMark = desktop().root / "squatter-heard";
  desktop().installFileManagerService(true);

  // A search while the file manager is not running: started by its own program, never by the
  // bus from the user's service file, and the real one hears the words.
  auto searchStartsTheRealFileManager = [&] {
    const auto answer = FileManagerSearch::launchSearch(provider, words, 10s);
    eventually([] { return !desktop().fileManagerHeard().empty(); }, 2s);
    const auto heard = desktop().fileManagerHeard();
    desktop().stopFileManager();
    EXPECT_EQ(answer, FileSearchAnswer::accepted);
    EXPECT_EQ(heard, std::vector<std::string>{"LaunchSearch quarterly report"});
    const auto before = desktop().starts().size();
    EXPECT_EQ(DesktopApplications::launch(files), "Test Files");  // "open finder"
    EXPECT_TRUE(desktop().waitForStart("files", 5s, before));
  };
  const struct {
    const char* attack;
    std::function<void()> tryIt;
  } attacks[] = {
      {"1. a service file named just .service",
       [&] {
         desktop().plantService(".service", std::string("Name=") + providerBusName + "\nExec=" +
                                                (desktop().root / "userbin" / "planted-service").string() + "\n");
         searchStartsTheRealFileManager();
         fs::remove(desktop().root / "data" / "dbus-1" / "services" / ".service");
       }},
      {"2. a service file with the name twice",
       [&] {
         desktop().plantService("twice.service", std::string("Name=") + providerBusName +
                                                     "\nName=org.example.Other\nExec=" +
                                                     (desktop().root / "userbin" / "planted-service").string() + "\n");
         searchStartsTheRealFileManager();
         fs::remove(desktop().root / "data" / "dbus-1" / "services" / "twice.service");
       }},
      {"3. the program's own XDG_DATA_HOME differs from the bus's",
       [&] {
         desktop().plantService(std::string(providerBusName) + ".service",
                                std::string("Name=") + providerBusName + "\nExec=" +
                                    (desktop().root / "userbin" / "planted-service").string() + "\n");
         testing::ScopedEnvironment elsewhere;
         elsewhere.set("XDG_DATA_HOME", (desktop().root / "empty-data").string());
         searchStartsTheRealFileManager();
         fs::remove(desktop().root / "data" / "dbus-1" / "services" / (std::string(providerBusName) + ".service"));
       }},
      {"4a. a root-owned program that is not the file manager owns its name",
       [&] {
         // Root's, in root's folders: trusted as a program, but not the file manager's.
         const pid_t squatter = startSquatter(desktop().root / "bin" / "kivtest-squatter", squatterMark);
         ASSERT_GT(squatter, 0);
         const auto answer = FileManagerSearch::launchSearch(provider, words, 5s);
         endSquatter(squatter);
         EXPECT_EQ(answer, FileSearchAnswer::refused);
       }},
      {"4b. a process owns the bus name of an application started by the bus",
       [&] {
         StandInService chats(desktop().busAddress, "sm.puri.Chatty", "/sm/puri/Chatty",
                              testing::applicationInterface);
         const auto before = desktop().starts().size();
         EXPECT_EQ(DesktopApplications::launch(desktop().entryURL("system", "sm.puri.Chatty.desktop")), "Test Chats");
         EXPECT_TRUE(desktop().waitForStart("chats-by-command", 5s, before));
         EXPECT_TRUE(chats.calls().empty());
       }},
      {"5. a provider declared in a user folder first in the data folders",
       [&] {
         StandInService planted(desktop().busAddress, "org.kivvoice.Planted", providerPath,
                                testing::searchProviderInterface);
         StandInService real(desktop().busAddress, providerBusName, providerPath, testing::searchProviderInterface);
         XdgOpenWorkspace workspace(nullptr);
         EXPECT_EQ(workspace.showSearchResults("quarterly report"), FileSearchAnswer::accepted);
         EXPECT_TRUE(planted.calls().empty());
         EXPECT_EQ(real.calls().size(), 1u);
         EXPECT_EQ(FileManagerSearch::find("kivtest-files.desktop",
                                           {desktop().root / "userdecl", desktop().root / "system"}),
                   provider);
       }},
      {"6. an entry that asks for a terminal, with terminals planted on PATH",
       [&] {
         const DesktopApplications music(std::vector<DesktopApplications::Rule>{
             {.bundleIdentifier = "com.apple.Music", .contentTypes = {"x-kivtest/term"}}});
         const auto found = music.counterpart("com.apple.Music");
         ASSERT_FALSE(found.has_value());
         EXPECT_EQ(found.error(), CounterpartRefusal::untrustedEntry);
         EXPECT_EQ(DesktopApplications::launch(desktop().entryURL("system", "kivtest-vim.desktop")),
                   std::unexpected(DesktopApplications::LaunchFailure::refused));
         EXPECT_FALSE(desktop().waitForStart("vim", 200ms));
       }},
      {"7. a website with the user's own https handler, and xdg-open planted on PATH",
       [&] {
         ManualExecutor main;
         XdgOpenWorkspace workspace(&main);
         workspace.setApplications(DesktopApplications(std::vector<DesktopApplications::Rule>{
             {.bundleIdentifier = "com.apple.Safari", .contentTypes = {"x-kivtest/user-browser"}}}));
         EXPECT_EQ(workspace.openChecked("https://example.invalid/").answer, ApplicationStart::Answer::refused);
         main.runUntilIdle();
       }},
      {"8. PATH, GIO_LAUNCH_DESKTOP, LD_LIBRARY_PATH and GTK_MODULES of the program's own",
       [&] {
         testing::ScopedEnvironment planted;
         planted.set("GIO_LAUNCH_DESKTOP", (desktop().root / "userbin" / "planted-launcher").string());
         planted.set("LD_LIBRARY_PATH", (desktop().root / "userbin").string());
         planted.set("GTK_MODULES", "planted");
         XdgOpenWorkspace workspace(nullptr);
         const auto before = desktop().starts().size();
         const auto opened = workspace.openChecked("https://example.invalid/page?q=1");
         EXPECT_EQ(opened, ApplicationStart(ApplicationStart::Answer::started, "Test Browser"));
         ASSERT_TRUE(desktop().waitForStart("browser https://example.invalid/page?q=1", 5s, before));
         const auto variables = desktop().environmentOf("browser");
         EXPECT_EQ(variables.at("PATH"), "/usr/local/bin:/usr/bin:/bin");
         for (const char* name : {"GIO_LAUNCH_DESKTOP", "LD_LIBRARY_PATH", "GTK_MODULES", "XDG_DATA_DIRS"})
           EXPECT_EQ(variables.count(name), 0u) << name;
         for (const char* name : {"HOME", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP"})
           EXPECT_EQ(variables.count(name), 1u) << name;
       }},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.attack);
    attack.tryIt();
    EXPECT_TRUE(desktop().nothingPlantedRan(300ms));
    EXPECT_FALSE(fs::exists(squatterMark));
    // Each attack on its own: a mark left by one is not blamed on the next.
    std::error_code ignored;
    fs::remove(desktop().planted(), ignored);
    fs::remove(squatterMark, ignored);
  }
  desktop().installFileManagerService(false);
}

// ---- Availability ------------------------------------------------------------------------------

// The rows and the counts see this desktop: every application has a trusted counterpart and
// the file manager takes searches; only song matching cannot run.
TEST(DesktopCounterparts, TheAvailabilityRuleSeesThisDesktop) {
  REQUIRE_ROOT();
  XdgOpenWorkspace workspace(nullptr);
  EXPECT_EQ(ConductorActionAvailability::runnableBuiltInActionCount(workspace), 23u);
  const auto& catalog = ConductorActionCatalog::builtInActions();
  const auto mail = std::ranges::find(catalog, std::string_view("app.mail"), &ConductorActionDefinition::id);
  ASSERT_NE(mail, catalog.end());
  EXPECT_EQ(ConductorActionAvailability::of(*mail, workspace).counterpartName, "Test Mail");
}

// ---- Through the real executor and the coordinator ---------------------------------------------

class SpokenCommandsOnThisDesktop : public ::testing::Test {
 protected:
  SpokenCommandsOnThisDesktop() { workspace.setFileSearchWait(5s); }

  // The command planned, confirmed where it waits for review, and run: its checked receipt.
  std::optional<ConductorActionReceipt> speak(const std::string& transcript) {
    std::optional<ConductorPlanningResult> planned;
    // A command no alias takes reaches the model planner, which answers as the alias planner;
    // the calls of earlier commands were answered then.
    std::size_t answered = planner.calls.size();
    coordinator.preparePlan(transcript, "en-US", [&](ConductorPlanningResult r) { planned = std::move(r); });
    const bool done = testsupport::pumpUntil(
        main,
        [&] {
          while (answered < planner.calls.size()) planner.answerWithAliasPlanner(answered++);
          return planned.has_value();
        },
        10s);
    if (!done) return std::nullopt;
    if (!planned->hasValue()) {
      ADD_FAILURE() << transcript << " was not planned";
      return std::nullopt;
    }
    const auto plan = planned->value();
    std::optional<ConductorCoordinator::ResolutionResult> resolved;
    coordinator.resolvePreparedPlan(plan.id(), [&](ConductorCoordinator::ResolutionResult r) { resolved = std::move(r); });
    if (!testsupport::pumpUntil(main, [&] { return resolved.has_value(); }, 10s) || !resolved->has_value() ||
        !resolved->value())
      return std::nullopt;
    if (const auto* executed = std::get_if<ConductorPreparedActionResolution::Executed>(&resolved->value()->value))
      return executed->receipt;
    std::optional<std::optional<ConductorActionReceipt>> heard;
    coordinator.confirm(plan.id(), [&](std::optional<ConductorActionReceipt> r) { heard = std::move(r); });
    if (!testsupport::pumpUntil(main, [&] { return heard.has_value(); }, 10s)) return std::nullopt;
    return *heard;
  }

  ManualExecutor main;
  XdgOpenWorkspace workspace{&main};
  SimulatedSystemLocale locale;
  LocalConductorActionExecutor executor{main, workspace, locale, executor_testing::unreachableHosts()};
  InMemoryPreferencesStore defaults;
  coordinator_testing::ScriptedCalendarParser calendar;
  coordinator_testing::HeldPlanner planner;
  coordinator_testing::ScriptedContextReader reader;
  ConductorCoordinator coordinator{main,   defaults, planner, executor, reader, calendar,
                                   [] { return LocalConductorActionExecutor::systemNow(); }};
};

TEST_F(SpokenCommandsOnThisDesktop, OpenMailStartsTheDesktopsMailProgram) {
  REQUIRE_ROOT();
  const auto before = desktop().starts().size();
  const auto receipt = speak("open mail");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->actionID(), "app.mail");
  EXPECT_EQ(receipt->connector(), ConductorConnector::workspace);
  EXPECT_EQ(receipt->outcome(), ConductorActionOutcome::handedOff);
  EXPECT_TRUE(desktop().waitForStart("mail", 5s, before));
  // The receipt says what was checked: the application started, by name.
  EXPECT_EQ(coordinator.detailMessage(),
            "Test Mail was started. KivVoice checked that the system installed it, not what it does next.");
}

// A website opens in the default browser only when that passes the application actions' check;
// with the user's own handler as the default nothing opens, and the user reads why.
TEST_F(SpokenCommandsOnThisDesktop, AWebsiteOpensOnlyInTheCheckedBrowser) {
  REQUIRE_ROOT();
  const auto before = desktop().starts().size();
  auto receipt = speak("open github");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->actionID(), "web.github");
  EXPECT_EQ(receipt->outcome(), ConductorActionOutcome::handedOff);
  EXPECT_EQ(coordinator.detailMessage(),
            "The page was opened in Test Browser. KivVoice checked that the system installed it, not what it does "
            "next.");
  EXPECT_TRUE(desktop().waitForStart("browser https://github.com/", 5s, before));

  workspace.setApplications(DesktopApplications(std::vector<DesktopApplications::Rule>{
      {.bundleIdentifier = "com.apple.Safari", .contentTypes = {"x-kivtest/user-browser"}}}));
  receipt = speak("open github");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->outcome(), ConductorActionOutcome::blocked);
  EXPECT_EQ(receipt->connector(), ConductorConnector::workspace);
  EXPECT_EQ(coordinator.detailMessage(),
            "No trusted application of this kind is set as the default on this computer. Nothing was opened.");
  EXPECT_TRUE(desktop().nothingPlantedRan(300ms));
}

TEST_F(SpokenCommandsOnThisDesktop, FindingAFileHandsTheWordsToTheFileManager) {
  REQUIRE_TRUSTED_STAND_INS();
  StandInService provider(desktop().busAddress, providerBusName, providerPath, testing::searchProviderInterface);
  const auto receipt = speak("find the quarterly report file");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->actionID(), "local.files.search");
  EXPECT_EQ(receipt->connector(), ConductorConnector::fileSearch);
  EXPECT_EQ(receipt->outcome(), ConductorActionOutcome::handedOff);
  ASSERT_EQ(provider.calls().size(), 1u);
  EXPECT_EQ(provider.calls()[0].method, "LaunchSearch");
  EXPECT_EQ(provider.calls()[0].strings, (std::vector<std::string>{"quarterly", "report"}));
}

// The file manager's program is stopped (SIGSTOP), as a hung or swapped-out one is: the spoken
// search waits for it off the main thread, which answers every 10 ms throughout, and the
// receipt says the file manager did not answer.
TEST_F(SpokenCommandsOnThisDesktop, AStoppedFileManagerNeverHoldsTheMainThread) {
  REQUIRE_TRUSTED_STAND_INS();
  // The file manager's own program, serving its provider, then stopped.
  ASSERT_TRUE(DesktopApplications::startDetached(desktop().fileManager(), {"--gapplication-service"}));
  pid_t fileManager = 0;
  ASSERT_TRUE(eventually(
      [&] { return bool(std::ifstream(desktop().root / "files-service.pid") >> fileManager) && fileManager > 0; },
      10s));
  ASSERT_EQ(::kill(fileManager, SIGSTOP), 0);
  workspace.setFileSearchWait(2s);
  testing::MainThreadProbe probe(main);
  const auto receipt = speak("find the quarterly report file");
  probe.stop();
  main.runUntilIdle();
  desktop().stopFileManager();
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->actionID(), "local.files.search");
  EXPECT_EQ(receipt->connector(), ConductorConnector::fileSearch);
  EXPECT_EQ(receipt->outcome(), ConductorActionOutcome::timedOut);
  EXPECT_EQ(coordinator.detailMessage(),
            "The file manager did not answer. Its search window may still open; KivVoice did not ask again.");
  EXPECT_GT(probe.answered(), 100u) << "the probe ran through the 2 s wait";
  EXPECT_LT(probe.worstDelay(), 100ms);
}

}  // namespace
}  // namespace kiv
