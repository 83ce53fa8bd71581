// The KivVoice program itself on the private X server: it starts and shows its main window,
// keeps running with every window closed, comes forward when launched again, and ends by its
// normal quit path on SIGTERM. Windows are found through the X server, as a desktop would.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "common/PrivateFiles.h"
#include "common/tests/InterruptedWrite.h"
#include "platform/AppPaths.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "testsupport/ProgramEnvironment.h"
#include "testsupport/WindowManager.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads the top-level windows of the server and closes them as a window manager would.
class XProbe {
 public:
  XProbe() : connection_(xcb_connect(testing::xvfbDisplay().c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    role_ = atom("WM_WINDOW_ROLE");
    protocols_ = atom("WM_PROTOCOLS");
    deleteWindow_ = atom("WM_DELETE_WINDOW");
  }
  ~XProbe() { xcb_disconnect(connection_); }

  // The roles of the mapped top-level windows ("main-AppWindow-1", ...).
  std::vector<std::pair<xcb_window_t, std::string>> visibleWindows() {
    std::vector<std::pair<xcb_window_t, std::string>> out;
    for (xcb_window_t window : mappedTopLevels(true)) {
      auto* property = xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, window, role_, XCB_ATOM_STRING, 0, 64), nullptr);
      if (property && xcb_get_property_value_length(property) > 0) {
        out.emplace_back(window, std::string(static_cast<const char*>(xcb_get_property_value(property)),
                                             xcb_get_property_value_length(property)));
      }
      std::free(property);
    }
    return out;
  }

  // Every viewable top-level window, with a role or not (a notice the program shows has none).
  std::vector<xcb_window_t> viewableWindows() { return mappedTopLevels(false); }

  std::vector<std::string> visibleRoles() {
    std::vector<std::string> roles;
    for (auto& [window, role] : visibleWindows()) roles.push_back(role);
    return roles;
  }

  // Plays a tray host: owns the tray selection with a window of its own. Returns that window.
  xcb_window_t becomeTrayHost() {
    trayHost_ = xcb_generate_id(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, trayHost_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(connection_, trayHost_, atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_flush(connection_);
    return trayHost_;
  }

  // Whether a client asked the tray host to dock an icon.
  bool receivedDockRequest() {
    const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        // Opcode 0 is SYSTEM_TRAY_REQUEST_DOCK.
        if (message->window == trayHost_ && message->type == opcode && message->data.data32[1] == 0) docked_ = true;
      }
      std::free(event);
    }
    return docked_;
  }

  // The roles of the windows a window manager manages (it reparents them into frames).
  std::vector<std::string> managedRoles() {
    std::vector<std::string> roles;
    for (xcb_window_t window : windowList("_NET_CLIENT_LIST")) roles.push_back(roleOf(window));
    return roles;
  }
  // The role of the window a window manager says is active, and of the topmost one it stacks.
  std::string activeRole() { return roleOf(windowProperty("_NET_ACTIVE_WINDOW").value_or(XCB_WINDOW_NONE)); }
  std::string topmostRole() {
    auto stacking = windowList("_NET_CLIENT_LIST_STACKING");
    return stacking.empty() ? std::string() : roleOf(stacking.back());
  }

  // The managed window with this role; none when the window manager manages no such window.
  xcb_window_t managedWindow(const std::string& role) {
    for (xcb_window_t window : windowList("_NET_CLIENT_LIST"))
      if (roleOf(window) == role) return window;
    return XCB_WINDOW_NONE;
  }

  // Opens a window of another program as large as the screen, named by its role, and asks the
  // window manager to activate it as a pager would for the user.
  void openCoveringWindow(const std::string& role) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, role_, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(role.size()), role.data());
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    coveringWindow_ = window;
  }
  // The user acts in the covering window now, as in a program being typed into: its last user
  // time (`_NET_WM_USER_TIME`) becomes the server's time, newer than any event the program
  // under test has seen. The time is read from a property change of the window's own.
  bool userActsInCoveringWindow() {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, coveringWindow_, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t stamp = atom("KIV_TEST_STAMP");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, coveringWindow_, stamp, XCB_ATOM_STRING, 8, 1, "x");
    xcb_flush(connection_);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    const auto deadline = Clock::now() + 5s;
    while (now == XCB_CURRENT_TIME && Clock::now() < deadline) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->window == coveringWindow_ && notify->atom == stamp) now = notify->time;
      }
      std::free(event);
    }
    if (now == XCB_CURRENT_TIME) return false;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, coveringWindow_, atom("_NET_WM_USER_TIME"),
                        XCB_ATOM_CARDINAL, 32, 1, &now);
    xcb_flush(connection_);
    return true;
  }
  void activateCoveringWindow() {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = coveringWindow_;
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // a pager, on the user's behalf
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  void requestClose(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols_;
    event.data.data32[0] = deleteWindow_;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  // The viewable children of the root, those that bypass the window manager too when asked.
  std::vector<xcb_window_t> mappedTopLevels(bool withOverrideRedirect) {
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return out;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* attributes =
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
          (withOverrideRedirect || !attributes->override_redirect))
        out.push_back(children[i]);
      std::free(attributes);
    }
    std::free(tree);
    return out;
  }

  std::vector<xcb_window_t> windowList(const char* name) {
    std::vector<xcb_window_t> out;
    auto* property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom(name), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (property) {
      auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(property));
      out.assign(windows, windows + xcb_get_property_value_length(property) / sizeof(xcb_window_t));
    }
    std::free(property);
    return out;
  }
  std::optional<xcb_window_t> windowProperty(const char* name) {
    auto list = windowList(name);
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  std::string roleOf(xcb_window_t window) {
    if (window == XCB_WINDOW_NONE) return {};
    auto* property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, role_, XCB_ATOM_STRING, 0, 64), nullptr);
    std::string role;
    if (property && xcb_get_property_value_length(property) > 0) {
      role.assign(static_cast<const char*>(xcb_get_property_value(property)), xcb_get_property_value_length(property));
    }
    std::free(property);
    return role;
  }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_window_t trayHost_ = XCB_WINDOW_NONE;
  xcb_window_t coveringWindow_ = XCB_WINDOW_NONE;
  bool docked_ = false;
  xcb_atom_t role_, protocols_, deleteWindow_;
};

// One run of the program with its output in a file of the private folder.
class Program {
 public:
  // `logLevel` is the program's KIVVOICE_LOG: the tests read its notice lines, so "debug" unless
  // a test asks for the default (empty).
  // `command`, when given, runs in place of the program alone (the program with its options, or
  // a tool that starts it). `extra` holds "NAME=value" entries of the environment.
  explicit Program(const std::string& logName, const std::string& logLevel = "debug",
                   std::vector<std::string> command = {}, const std::vector<std::string>& extra = {})
      : log_(testing::privateFolder() / logName) {
    testing::ProgramEnvironment environment(logLevel, extra);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (command.empty()) command.push_back(KIV_APP_PROGRAM);
    std::vector<char*> argv;
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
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
  pid_t pid() const { return pid_; }
  // The exit status once the program ended within `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_ && Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    return status_;
  }
  std::string output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

template <class Pred>
bool waitUntil(Pred done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(ProgramOnXvfb, StartsStaysWithoutWindowsComesBackAndQuitsOnSigterm) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  XProbe x;
  ASSERT_TRUE(x.visibleRoles().empty());

  const auto launched = Clock::now();
  Program app("first.log");
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << app.output();
  const auto startup = std::chrono::duration<double, std::milli>(Clock::now() - launched).count();
  RecordProperty("program_startup_ms", std::to_string(startup));
  std::printf("program launch to a visible main window: %.1f ms\n", startup);

  // A second launch brings the running one forward and ends; no second main window appears.
  {
    Program again("second.log");
    EXPECT_EQ(again.waitForExit(10s), 0) << again.output();
    EXPECT_NE(again.output().find("already running"), std::string::npos);
  }
  // Nothing was completed in this private configuration, so Getting Started opened by itself.
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "onboarding-AppWindow-1"); })) << app.output();
  std::this_thread::sleep_for(100ms);
  auto roles = x.visibleRoles();
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(roles, (std::vector<std::string>{"main-AppWindow-1", "onboarding-AppWindow-1"}));

  // Closing the last window leaves the program running. Without a tray it says once where it went,
  // in a notice that is closed too.
  ASSERT_TRUE(waitUntil([&] {
    for (xcb_window_t window : x.viewableWindows()) x.requestClose(window);
    return x.visibleRoles().empty();
  })) << ::testing::PrintToString(x.visibleRoles());
  EXPECT_FALSE(app.waitForExit(300ms)) << "the program ended with its last window";

  // Launching it again brings a main window back.
  {
    Program again("third.log");
    EXPECT_EQ(again.waitForExit(10s), 0) << again.output();
  }
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-2"); })) << app.output();
  // Getting Started opens by itself only once per process.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(x.visibleRoles(), std::vector<std::string>{"main-AppWindow-2"});

  // SIGTERM takes the normal quit path: the open main window shuts the controller down.
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0);
  auto output = app.output();
  EXPECT_NE(output.find("event=terminate"), std::string::npos) << output;
  EXPECT_NE(output.find("operation=shutdown"), std::string::npos) << output;
  // Each main window's first show asked for the start-up, and the X server's focus on a shown
  // window made the application active, which refreshes the permissions.
  EXPECT_EQ(occurrences(output, "operation=startup"), 2u) << output;
  EXPECT_NE(output.find("operation=refreshPermissionsAndRoute"), std::string::npos) << output;
}

// Under a window manager, Getting Started that opens by itself on the first launch ends up in
// front of the main window and active, not hidden behind it.
TEST(ProgramOnXvfb, GettingStartedComesToTheFrontWhenItOpensByItself) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  testing::WindowManager windowManager;
  XProbe x;
  Program app("window-manager.log");
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(waitUntil([&] {
    auto roles = x.managedRoles();
    return contains(roles, "main-AppWindow-1") && contains(roles, "onboarding-AppWindow-1");
  })) << app.output();
  // Both windows mapped and settled: the main window's own activation has come and gone.
  EXPECT_TRUE(waitUntil([&] { return x.activeRole() == "onboarding-AppWindow-1"; }, 5s)) << x.activeRole();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(x.activeRole(), "onboarding-AppWindow-1");
  EXPECT_EQ(x.topmostRole(), "onboarding-AppWindow-1");
  // The whole screen as the server shows it, kept under build/.
  std::filesystem::create_directories(testing::screenshotFolder());
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.save(QString::fromStdString((testing::screenshotFolder() / "launch-under-openbox.png").string())));
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0);
}

// Launched again while its main window shows behind another program's window that the user
// has just acted in, the running program brings that window in front and gives it the
// keyboard (the window manager keeps `_NET_ACTIVE_WINDOW` and the stacking list).
TEST(ProgramOnXvfb, ALaunchWhileRunningBringsTheMainWindowFromBehindAnotherProgram) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  testing::WindowManager windowManager;
  XProbe x;
  Program app("reopen-under-openbox.log");
  ASSERT_TRUE(app.started());
  // The launch's own presentation of the main window is over (it would bring the window
  // forward by itself), and Getting Started, which opens by itself on a first launch, went back
  // on top of it; closed, so the main window is the one the user had in front.
  ASSERT_TRUE(waitUntil([&] { return app.output().find("event=main_window_presented") != std::string::npos; }))
      << app.output();
  ASSERT_TRUE(waitUntil([&] { return x.activeRole() == "onboarding-AppWindow-1"; })) << x.activeRole();
  ASSERT_TRUE(waitUntil([&] {
    if (xcb_window_t onboarding = x.managedWindow("onboarding-AppWindow-1")) x.requestClose(onboarding);
    return x.managedWindow("onboarding-AppWindow-1") == XCB_WINDOW_NONE;
  })) << ::testing::PrintToString(x.managedRoles());
  ASSERT_NE(x.managedWindow("main-AppWindow-1"), XCB_WINDOW_NONE);

  x.openCoveringWindow("another-program");
  ASSERT_TRUE(waitUntil([&] {
    x.activateCoveringWindow();
    return x.activeRole() == "another-program" && x.topmostRole() == "another-program";
  })) << x.activeRole() << " " << x.topmostRole();

  ASSERT_TRUE(x.userActsInCoveringWindow());
  Program again("reopen-second.log");
  EXPECT_EQ(again.waitForExit(10s), 0) << again.output();
  EXPECT_NE(again.output().find("already running"), std::string::npos) << again.output();
  EXPECT_TRUE(waitUntil([&] { return x.activeRole() == "main-AppWindow-1" && x.topmostRole() == "main-AppWindow-1"; }))
      << x.activeRole() << " " << x.topmostRole() << "\n" << app.output();
  EXPECT_EQ(x.managedRoles().size(), 2u) << ::testing::PrintToString(x.managedRoles());
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0);
}

// The second launch's line is read in its user's language.
TEST(ProgramOnXvfb, ASecondLaunchSaysSoInTheUsersLanguage) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  XProbe x;
  Program app("language-first.log");
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << app.output();
  struct Case {
    const char* lang;
    const char* line;
  };
  for (const auto& [lang, line] :
       {Case{"en_US.UTF-8", "KivVoice is already running; it was asked to show its window.\n"},
        Case{"ja_JP.UTF-8", "KivVoice はすでに実行中です。ウインドウを表示するよう依頼しました。\n"}}) {
    SCOPED_TRACE(lang);
    Program again(std::string("language-") + lang + ".log", "", {},
                  {std::string("LANG=") + lang, "LANGUAGE=", "LC_ALL=", "LC_MESSAGES="});
    EXPECT_EQ(again.waitForExit(10s), 0) << again.output();
    EXPECT_EQ(again.output(), line);
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0) << app.output();
}

TEST(ProgramOnXvfb, AKilledInstanceLeavesASocketTheNextLaunchReplaces) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  XProbe x;
  {
    Program killed("killed.log");
    ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << killed.output();
    killed.signal(SIGKILL);
    EXPECT_TRUE(killed.waitForExit(10s));
  }
  ASSERT_TRUE(waitUntil([&] { return x.visibleRoles().empty(); }));
  // What killed writes leave: a preferences write cut before its rename and a model transfer's
  // file. The next launch, the one instance, removes them; a second launch removes nothing.
  const AppPaths paths;
  const auto preferences =
      JsonFilePreferencesStore::domainFile(paths.preferencesDirectory(), PreferencesStore::kApplicationDomain);
  const auto leftovers = [&] {
    std::set<std::filesystem::path> found;
    for (const auto& folder : {paths.preferencesDirectory(), paths.gemmaModelsDirectory()})
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos ||
            entry.path().filename().string().starts_with(".kivvoice-download-"))
          found.insert(entry.path());
    return found;
  };
  ASSERT_TRUE(createPrivateDirectory(paths.preferencesDirectory()));
  ASSERT_TRUE(createPrivateDirectory(paths.gemmaModelsDirectory()));
  kiv::testing::interruptWrite(preferences);
  std::ofstream(paths.gemmaModelsDirectory() / ".kivvoice-download-Ab12Cd") << "part of a model";
  ASSERT_EQ(leftovers().size(), 2u);
  Program next("next.log");
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << next.output();
  EXPECT_EQ(next.output().find("instance_channel_unavailable"), std::string::npos) << next.output();
  EXPECT_TRUE(leftovers().empty());
  kiv::testing::interruptWrite(preferences);
  const auto planted = leftovers();
  ASSERT_EQ(planted.size(), 1u);
  {
    Program again("again.log");
    EXPECT_EQ(again.waitForExit(10s), 0) << again.output();
    EXPECT_NE(again.output().find("already running"), std::string::npos) << again.output();
  }
  EXPECT_TRUE(std::filesystem::exists(*planted.begin())) << "a second launch removed a file the running one may write";
  next.signal(SIGTERM);
  EXPECT_EQ(next.waitForExit(10s), 0) << next.output();
}

// A damaged settings file: the program keeps what still reads (so Getting Started, whose
// completion survived, stays closed), sets the file aside as it was, and says so once, in a
// window of its own beside the main one.
TEST(ProgramOnXvfb, ADamagedSettingsFileIsToldOnceAndWhatStillReadsIsKept) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  XProbe x;
  const AppPaths paths;
  const auto file =
      JsonFilePreferencesStore::domainFile(paths.preferencesDirectory(), PreferencesStore::kApplicationDomain);
  auto aside = file;
  aside += ".damaged";
  ASSERT_TRUE(createPrivateDirectory(paths.preferencesDirectory()));
  ASSERT_FALSE(std::filesystem::exists(aside));
  // Getting Started completed, a value of the wrong type, and a value the end of the file cut off.
  const std::string damaged =
      "{\"values\":{\"voice.onboarding.completed.v1\":{\"bool\":true},\"voice.test.wrongType\":{\"bool\":\"yes\"},"
      "\"voice.test.cutOff\":{\"string\":\"ab";
  std::ofstream(file, std::ios::binary) << damaged;

  Program app("damaged.log");
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(waitUntil([&] {
    const auto roles = x.visibleRoles();
    return contains(roles, "main-AppWindow-1") && contains(roles, "settings-damaged");
  })) << app.output();
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(contains(x.visibleRoles(), "onboarding-AppWindow-1")) << app.output();
  EXPECT_EQ(occurrences(app.output(), "event=settings_damaged_notice values_kept=1"), 1u) << app.output();
  std::stringstream setAside, inPlace;
  setAside << std::ifstream(aside, std::ios::binary).rdbuf();
  EXPECT_EQ(setAside.str(), damaged);
  inPlace << std::ifstream(file, std::ios::binary).rdbuf();
  // In place: what was kept (with what the program itself set since), nothing of what was lost.
  const auto kept = JsonFilePreferencesStore::decode(inPlace.str());
  ASSERT_TRUE(kept.has_value()) << inPlace.str();
  EXPECT_EQ(kept->count("voice.onboarding.completed.v1") ? kept->at("voice.onboarding.completed.v1")
                                                         : PreferenceValue(false),
            PreferenceValue(true));
  EXPECT_FALSE(kept->contains("voice.test.wrongType"));
  EXPECT_FALSE(kept->contains("voice.test.cutOff"));
  std::filesystem::create_directories(testing::screenshotFolder());
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.save(QString::fromStdString((testing::screenshotFolder() / "settings-damaged.png").string())));
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0) << app.output();

  // Told once: the next start finds the kept settings whole.
  Program next("after-damage.log");
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << next.output();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.visibleRoles(), std::vector<std::string>{"main-AppWindow-1"});
  next.signal(SIGTERM);
  EXPECT_EQ(next.waitForExit(10s), 0) << next.output();
  std::filesystem::remove(file);
  std::filesystem::remove(aside);
}

TEST(ProgramOnXvfb, ShowsATrayIconWhereATrayHostExists) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  XProbe x;
  x.becomeTrayHost();
  Program app("tray.log");
  ASSERT_TRUE(app.started());
  EXPECT_TRUE(waitUntil([&] { return x.receivedDockRequest(); })) << app.output();
  EXPECT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << app.output();
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0) << app.output();
}

TEST(ProgramOnXvfb, ANormalStartAndQuitPrintNothingAtTheDefaultLevel) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  XProbe x;
  Program app("quiet.log", "");
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << app.output();
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0) << app.output();
  EXPECT_EQ(app.output(), "");
}

// A Wayland session whose program runs through Xwayland: the program says so, and leaves the keys
// to the desktop (its portal, or its bindings) as on Wayland, since the keys it grabs on the X
// server would come only from X11 windows.
TEST(ProgramOnXvfb, ThroughXwaylandTheKeysAreTheDesktops) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  XProbe x;
  Program app("xwayland.log", "debug",
              {"env", "WAYLAND_DISPLAY=wayland-kivvoice-absent", "QT_QPA_PLATFORM=xcb", KIV_APP_PROGRAM});
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); })) << app.output();
  EXPECT_TRUE(waitUntil([&] { return app.output().find("event=global_shortcuts state=") != std::string::npos; }))
      << app.output();
  EXPECT_NE(app.output().find("event=display_server kind=xwayland qt_platform=xcb"), std::string::npos)
      << app.output();
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0) << app.output();
}

// Whether `app` started and shows its main window, as the key tests need it running.
::testing::AssertionResult showsItsMainWindow(const Program& app) {
  XProbe x;
  if (app.started() && waitUntil([&] { return contains(x.visibleRoles(), "main-AppWindow-1"); }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << app.output();
}

// The lines of the program's log from `from` on that tell what became of the dictation key.
std::vector<std::string> dictationKeyLines(const std::string& output, std::size_t from) {
  std::vector<std::string> lines;
  std::istringstream in(output.substr(std::min(from, output.size())));
  for (std::string line; std::getline(in, line);)
    if (line.find("key=dictation") != std::string::npos && line.find("event=key_command") != std::string::npos)
      lines.push_back(line);
  return lines;
}

// A key the command reported as not applied never takes effect, however long the instance was
// stopped: once let go, it drops what its senders gave up on and says so.
TEST(ProgramOnXvfb, KeysSentToAStoppedInstanceAreDroppedWhenItGoesOn) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  Program app("stopped.log");
  ASSERT_TRUE(showsItsMainWindow(app));
  app.signal(SIGSTOP);
  std::vector<std::unique_ptr<Program>> keys;
  for (const auto& option : std::vector<std::vector<std::string>>{
           {"--dictation", "press"}, {"--undo"}, {"--conductor", "press"}, {"--dictation", "toggle"}}) {
    std::vector<std::string> command{KIV_APP_PROGRAM};
    command.insert(command.end(), option.begin(), option.end());
    keys.push_back(std::make_unique<Program>("stopped-key-" + std::to_string(keys.size()) + ".log", "", command));
  }
  for (auto& key : keys) {
    EXPECT_EQ(key->waitForExit(10s), 1) << key->output();
    EXPECT_NE(key->output().find("did not answer within 2.0 s"), std::string::npos) << key->output();
  }
  const std::size_t before = app.output().size();
  app.signal(SIGCONT);
  // A key sent now is applied: everything sent before it has been taken by then.
  Program now("stopped-key-after.log", "", {KIV_APP_PROGRAM, "--dictation", "release"});
  EXPECT_EQ(now.waitForExit(10s), 0) << now.output();
  // Applied on the main thread a moment after its sender heard so.
  waitUntil([&] { return app.output().find("event=key_command key=dictation phase=release", before) != std::string::npos; });
  const std::string output = app.output().substr(before);
  for (const char* dropped : {"key=dictation phase=press reason=", "key=undo phase=press reason=",
                              "key=conductor phase=press reason=", "key=dictation phase=toggle reason="})
    EXPECT_NE(output.find(std::string("event=key_command_dropped ") + dropped), std::string::npos) << output;
  EXPECT_EQ(occurrences(output, "event=key_command key="), 1u) << output;
  EXPECT_NE(output.find("event=key_command key=dictation phase=release"), std::string::npos) << output;
  EXPECT_EQ(output.find("start_engine="), std::string::npos) << output;
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0);
}

// A quick tap's two launches race to the instance on a machine whose one core is busy: the
// release may come first, and the press then must not start a capture nobody ends.
TEST(ProgramOnXvfb, AQuickTapOnABusyCoreLeavesNoCaptureRunning) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  Program app("taps.log");
  ASSERT_TRUE(showsItsMainWindow(app));
  // Both launches and a spinning process share the last core this test may use.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int core = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) core = cpu;
  const std::string coreName = std::to_string(core);
  Program spinner("spinner.log", "", {"taskset", "-c", coreName, "sh", "-c", "while :; do :; done"});
  ASSERT_TRUE(spinner.started());

  for (const auto gap : {0ms, 80ms}) {
    int releaseFirst = 0, pressFirst = 0;
    for (int run = 0; run < 20; ++run) {
      const std::size_t from = app.output().size();
      Program press("tap-press.log", "", {"taskset", "-c", coreName, KIV_APP_PROGRAM, "--dictation", "press"});
      std::this_thread::sleep_for(gap);
      Program release("tap-release.log", "", {"taskset", "-c", coreName, KIV_APP_PROGRAM, "--dictation", "release"});
      ASSERT_TRUE(press.waitForExit(10s));
      ASSERT_TRUE(release.waitForExit(10s));
      // A key reported as applied is applied on the main thread a moment after its sender heard
      // so; a refusal is logged by the channel's own thread at once.
      std::vector<std::string> lines;
      waitUntil([&] { return (lines = dictationKeyLines(app.output(), from)).size() >= 2; });
      // What each launch said: a key it was told was not applied, and why.
      const std::string launches = "\npress: " + press.output() + "\nrelease: " + release.output();
      ASSERT_EQ(lines.size(), 2u) << app.output().substr(from) << launches;
      const auto logged = [&](const char* what) {
        return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(what) != std::string::npos; });
      };
      // The release is applied every time.
      EXPECT_TRUE(logged("event=key_command key=dictation phase=release"))
          << gap.count() << " ms, run " << run << ":\n" << lines[0] << "\n" << lines[1] << launches;
      // Neither launch, sharing its core with the spinner, was too late with its go-ahead (the
      // instance waits 0.5 s for it) nor gave up before the instance read its key.
      EXPECT_FALSE(logged("reason=sender_gone"))
          << gap.count() << " ms, run " << run << ":\n" << lines[0] << "\n" << lines[1] << launches;
      if (logged("event=key_command_dropped key=dictation phase=press")) {
        // The release came first: its press is dropped.
        ++releaseFirst;
      } else {
        ++pressFirst;
        // The press came first, and its release, applied after it, ends the capture.
        EXPECT_NE(lines[0].find("event=key_command key=dictation phase=press"), std::string::npos)
            << gap.count() << " ms, run " << run << ":\n" << lines[0] << "\n" << lines[1] << launches;
      }
    }
    std::printf("tap %lld ms apart on one busy core: release first %d, press first %d\n",
                static_cast<long long>(gap.count()), releaseFirst, pressFirst);
    RecordProperty("tap_" + std::to_string(gap.count()) + "ms_release_first", releaseFirst);
  }
  spinner.signal(SIGKILL);
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitForExit(10s), 0);
}

}  // namespace
}  // namespace kiv
