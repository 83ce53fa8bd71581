// Terminals and browsers on GNOME, where no program may paste into another: GNOME Terminal's
// screen shows no editable field, and Firefox's textarea is never written over the accessibility
// bus, so the input-method helper is their one route. Without the helper the user is told, in
// the not-inserted state, to enable it; enabled in Settings as a user does, a held custom
// shortcut puts the text once into `cat > file` in GNOME Terminal and into a Firefox ESR
// textarea (a local page). Each row prints what arrived, by which route, how long after the
// key came up, and what the undo key did.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/FirefoxTestProfile.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/InputMethodRouteSetUp.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/RealDesktopScene.h"
#include "testsupport/GnomeShellDesktop.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::DesktopSession;
using kiv::testing::PulseAudioTestServer;

using kiv::testing::GnomeShellDesktop;
using kiv::testing::IBusDaemon;

const char* const kNoRouteSentence = "Enable the input-method helper in Settings to dictate into terminals and browsers.";
const char* const kTerminalAppId = "com.kivvoice.test.Terminal";

// The name of the executable `pid` runs.
std::string executableOf(pid_t pid) {
  std::error_code error;
  const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : target.filename().string();
}

// The text of the focused element while a process running `executable` has it; none otherwise.
std::optional<std::string> focusedTextIn(AtspiAccessibilityClient& client, const std::string& executable) {
  const auto focused = client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  if (!focused || !std::holds_alternative<AccessibilityElement>(*focused)) return std::nullopt;
  const auto element = std::get<AccessibilityElement>(*focused);
  const auto process = client.processIdentifier(element);
  if (!process || executableOf(*process) != executable) return std::nullopt;
  const auto value = client.copyAttribute(element, AccessibilityAttribute::value);
  if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
  return std::get<std::string>(*value);
}

std::size_t timesIn(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The program's windows are read and pressed by a process of their own, with a time limit:
// libatspi's reentrant calls deadlocked this process's own walks of a window changing under them.
const char* const kTreeScript = R"(import sys, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
pid, action, text = int(sys.argv[1]), sys.argv[2], sys.argv[3]
role = sys.argv[4] if len(sys.argv) > 4 else ''
def matches(node):
    name = node.get_name() or ''
    if action == 'shows':
        return text in name
    # A menu's items are there (and take their action) while GNOME keeps the menu closed: a
    # popup opened without the user's own click is not shown.
    return name == text and (not role or node.get_role_name() == role) and \
        (role == 'menu item' or node.get_state_set().contains(Atspi.StateType.SHOWING))
def walk(node, depth):
    try:
        if matches(node):
            return node
        if depth > 40:
            return None
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            found = walk(child, depth + 1) if child else None
            if found:
                return found
    except Exception:
        pass
    return None
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application is None or application.get_process_id() != pid:
        continue
    if action == 'active':
        # One of the program's windows is the desktop's active one (it has the keyboard).
        for j in range(application.get_child_count()):
            window = application.get_child_at_index(j)
            if window and window.get_state_set().contains(Atspi.StateType.ACTIVE):
                sys.exit(0)
        continue
    found = walk(application, 0)
    if found:
        if action == 'press':
            found.get_action_iface().do_action(0)
        elif action == 'focus':
            found.get_component_iface().grab_focus()
        sys.exit(0)
sys.exit(1)
)";

// Whether a showing element of the program is named with `text` (in part).
bool uiShows(pid_t pid, const std::string& text) {
  return testing::runCommand({"timeout", "30", "python3", "-c", kTreeScript, std::to_string(pid), "shows", text})
             .status == 0;
}

// Presses the program's showing element of `role` ("push button", "menu item") named `name`.
bool uiPress(pid_t pid, const std::string& role, const std::string& name) {
  return testing::runCommand({"timeout", "30", "python3", "-c", kTreeScript, std::to_string(pid), "press", name, role})
             .status == 0;
}

// Whether a window of the program is the desktop's active one.
bool uiActive(pid_t pid) {
  return testing::runCommand({"timeout", "30", "python3", "-c", kTreeScript, std::to_string(pid), "active", ""})
             .status == 0;
}

// Gives the program's showing element named `name` the keyboard focus.
bool uiFocus(pid_t pid, const std::string& name) {
  return testing::runCommand({"timeout", "30", "python3", "-c", kTreeScript, std::to_string(pid), "focus", name})
             .status == 0;
}

// A local page whose textarea has the focus and starts with "Notes: ".
const char* const kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>kiv</title></head>
<body style="font: 20px sans-serif">
<textarea id="text" rows="6" cols="40"></textarea>
<script>
const text = document.getElementById('text');
text.value = 'Notes: ';
text.focus();
text.setSelectionRange(7, 7);
</script>
</body></html>
)";


// One row of the matrix: what arrived, how and when, and what the undo key did.
struct Row {
  bool arrived = false;
  bool once = false;
  std::string route;
  double releaseToTextMs = 0;
  std::string undo;
  std::string text;
};

void printRow(const char* program, const Row& row) {
  std::printf("desktop matrix: gnome %s arrived=%s once=%s route=%s release_to_text_ms=%.0f undo=%s\n", program,
              row.arrived ? "yes" : "no", row.once ? "yes" : "no", row.route.c_str(), row.releaseToTextMs,
              row.undo.c_str());
}

class DictationIntoTerminalsOnGnome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = GnomeShellDesktop::unavailableReason()) GTEST_SKIP() << *reason;
    if (!fs::exists("/usr/libexec/gnome-terminal-server")) GTEST_SKIP() << "GNOME Terminal is not installed";
    if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
    ASSERT_NO_THROW(scene = std::make_unique<RealDesktopScene>([&](const fs::path& program) {
      home = fs::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "home";
      // The user's IBus daemon first: the shell becomes its client instead of starting its own.
      ibus = std::make_unique<IBusDaemon>();
      auto desktop = std::make_shared<GnomeShellDesktop>(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "gnome");
      gnome = desktop.get();
      // A slower repeat than GNOME's 30 ms: every repeat starts the key sender.
      testing::runCommand({"gsettings", "set", "org.gnome.desktop.peripherals.keyboard", "repeat-interval", "100"});
      const std::string sender = (program.parent_path() / "KivVoiceKey").string();
      gnome->addCustomShortcut("KivVoice dictation", sender + " --dictation toggle", "<Control><Alt>k");
      gnome->addCustomShortcut("KivVoice undo", sender + " --undo", "<Shift><Alt>space");
      gnome->startMediaKeys();
      return desktop;
    }));
    // An installed KivVoice whose helper the user has not enabled yet.
    ASSERT_NO_THROW(route = std::make_unique<InputMethodRouteSetUp>(scene->bundle, home));
  }

  void TearDown() override {
    terminal.reset();
    terminalServer.reset();
    if (scene) scene->app.reset();
    route.reset();
    scene.reset();
    ibus.reset();
  }

  // Holds Ctrl+Alt+K while the sentence plays; returns when the key came up.
  Clock::time_point holdShortcut() {
    const fs::path wav = scene->pulse->speak("The quick brown fox jumps over the lazy dog.");
    EXPECT_TRUE(gnome->key(29, true) && gnome->key(56, true) && gnome->key(37, true));
    std::this_thread::sleep_for(600ms);
    scene->pulse->play(wav);
    std::this_thread::sleep_for(300ms);
    gnome->key(37, false);
    gnome->key(56, false);
    gnome->key(29, false);
    return Clock::now();
  }

  // GNOME Terminal running `cat > terminalOutput`, with the keyboard focus on its screen.
  void openTerminal() {
    terminalOutput = scene->session->folder() / "terminal-output.txt";
    writeFile(terminalOutput, "");
    // Its own server, started here with the desktop's environment (a server the bus started
    // would not know the shell's display); GTK's Wayland input method, as on any GNOME.
    const std::vector<std::string> environment{"GDK_BACKEND=wayland", "GTK_IM_MODULE=wayland"};
    terminalServer = std::make_unique<Program>("/usr/libexec/gnome-terminal-server", environment,
                                               scene->session->folder() / "gnome-terminal-server.log",
                                               std::vector<std::string>{"--app-id", kTerminalAppId});
    std::this_thread::sleep_for(2s);
    terminal = std::make_unique<Program>(
        "/usr/bin/gnome-terminal", environment, scene->session->folder() / "gnome-terminal.log",
        std::vector<std::string>{"--app-id", kTerminalAppId, "--wait", "--", "sh", "-c",
                                 "cat > '" + terminalOutput.string() + "'"});
    ASSERT_TRUE(waitUntil([&] { return focusedTextIn(*scene->accessibility, "gnome-terminal-server").has_value(); }, 60s))
        << terminalServer->log() << terminal->log();
    std::this_thread::sleep_for(1s);
  }

  // A dictation into the terminal: the screen shows the text; Enter hands the line to `cat`.
  Row dictateIntoTerminal() {
    Row row;
    const auto routes = scene->routes();
    const auto released = holdShortcut();
    row.arrived = waitUntil(
        [&] {
          return focusedTextIn(*scene->accessibility, "gnome-terminal-server").value_or("").find("w1000") !=
                 std::string::npos;
        },
        30s);
    row.releaseToTextMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
    std::this_thread::sleep_for(2s);
    row.route = scene->routeSince(routes);
    row.undo = undo([&] { return focusedTextIn(*scene->accessibility, "gnome-terminal-server").value_or(""); });
    EXPECT_TRUE(gnome->tap({28}));
    waitUntil([&] { return readFile(terminalOutput).find('\n') != std::string::npos; }, 10s);
    row.text = readFile(terminalOutput);
    row.once = timesIn(row.text, "w1000") == 1;
    return row;
  }

  // Runs the undo key; what it did to the text `read` gives, and what the program answered.
  std::string undo(const std::function<std::string()>& read) {
    const std::string before = read();
    const std::size_t refusals = scene->app->count("Exact undo failed");
    const std::size_t restored = scene->app->count("Exact undo restored the replaced text");
    EXPECT_TRUE(scene->key("--undo", "press")) << "the undo key was not answered";
    waitUntil([&] {
      return scene->app->count("Exact undo failed") > refusals ||
             scene->app->count("Exact undo restored the replaced text") > restored;
    }, 10s);
    std::this_thread::sleep_for(1s);
    const bool unchanged = read() == before;
    if (scene->app->count("Exact undo restored the replaced text") > restored) return unchanged ? "undone?" : "undone";
    if (scene->app->count("Exact undo failed reason=no_safe_undo") > 0 && unchanged) return "refused-kept";
    return unchanged ? "kept" : "changed";
  }

  // Opens Settings from the main window's File menu, as a user does; General is its first pane.
  void openSettings(bool japanese) {
    const pid_t pid = scene->app->pid();
    const std::string file = japanese ? "\u30D5\u30A1\u30A4\u30EB" : "File";
    const std::string settings = japanese ? "\u8A2D\u5B9A\u2026" : "Settings\u2026";
    // A menu opened while another window of the program takes the keyboard may close at once:
    // then Escape, and the menu again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (uiPress(pid, "menu item", file) && waitUntil([&] { return uiPress(pid, "menu item", settings); }, 5s)) return;
      gnome->tap({1});
      std::this_thread::sleep_for(1s);
    }
    ADD_FAILURE() << "Settings did not open from the File menu\n" << scene->app->log();
  }

  // Getting Started, open at a first start, moved on to its trial step, where the helper is offered.
  void showGettingStartedOffer(const std::string& heading, const std::string& next, const std::string& disclosure) {
    const pid_t pid = scene->app->pid();
    for (int step = 0; step < 8; ++step) {
      std::this_thread::sleep_for(1500ms);
      if (uiShows(pid, heading)) break;
      if (!uiPress(pid, "push button", next)) return;
    }
    // The offer sits below the test field: the focus on its disclosure, then Tab, as a keyboard
    // user goes, scrolls the page down to its button.
    if (uiFocus(pid, disclosure)) {
      std::this_thread::sleep_for(500ms);
      gnome->tap({15});
      std::this_thread::sleep_for(1s);
    }
  }

  GnomeShellDesktop* gnome = nullptr;
  fs::path home;
  std::unique_ptr<IBusDaemon> ibus;
  std::unique_ptr<RealDesktopScene> scene;
  std::unique_ptr<InputMethodRouteSetUp> route;
  std::unique_ptr<Program> terminalServer;
  std::unique_ptr<Program> terminal;
  fs::path terminalOutput;
};

TEST_F(DictationIntoTerminalsOnGnome, TheHelperTakesTerminalAndBrowserAndWithoutItTheUserIsToldHowToGetIt) {
  // In Japanese first, while the helper is not enabled: Getting Started's offer and Settings' row.
  ASSERT_NO_THROW(scene->start("ja_JP.UTF-8"));
  const pid_t japanese = scene->app->pid();
  showGettingStartedOffer("\u30BF\u30FC\u30DF\u30CA\u30EB\u3068\u30D6\u30E9\u30A6\u30B6\u30FC",
                          "\u6B21\u3078", "\u30BF\u30FC\u30DF\u30CA\u30EB\u3084\u30D6\u30E9\u30A6\u30B6\u30FC\u306B\u97F3\u58F0\u5165\u529B\u3057\u307E\u3059\u304B\uFF1F");
  EXPECT_TRUE(uiShows(japanese, "\u30BF\u30FC\u30DF\u30CA\u30EB\u3068\u30D6\u30E9\u30A6\u30B6\u30FC"))
      << scene->app->log();
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-getting-started-ja.png"));
  ASSERT_NO_FATAL_FAILURE(openSettings(true));
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-settings-ja.png"));
  EXPECT_EQ(scene->app->stop(), 0);

  // In English, Getting Started (not finished, so shown again) offers the helper too.
  ASSERT_NO_THROW(scene->start());
  const pid_t program = scene->app->pid();
  // Getting Started offers the helper for terminals and browsers, open at its trial step.
  showGettingStartedOffer("Terminals & browsers", "Next", "Dictating into a terminal or a browser?");
  EXPECT_TRUE(uiShows(program, "Terminals & browsers")) << scene->app->log();
  EXPECT_TRUE(uiShows(program, "Dictating into a terminal or a browser?"));
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-getting-started-en.png"));

  // Without the helper: nothing arrives, and the not-inserted state says what would work.
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  {
    const std::size_t notices = scene->app->count("reason=input_method_helper_not_enabled");
    holdShortcut();
    EXPECT_TRUE(waitUntil([&] { return scene->app->count("reason=input_method_helper_not_enabled") > notices; }, 30s))
        << scene->app->log();
    EXPECT_TRUE(waitUntil([&] { return uiShows(program, kNoRouteSentence); }, 20s)) << scene->app->log();
    EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-terminal-without-helper-en.png"));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(focusedTextIn(*scene->accessibility, "gnome-terminal-server").value_or("").find("w1000"),
              std::string::npos);
    EXPECT_FALSE(scene->app->logged("unsupported_target")) << scene->app->log();
    printRow("gnome-terminal-without-helper", {false, false, scene->routeSince(scene->routes()), 0, "", ""});
  }

  // Settings' row names terminals and browsers; Enable, pressed there, makes the helper ready.
  ASSERT_NO_FATAL_FAILURE(openSettings(false));
  EXPECT_TRUE(waitUntil([&] { return uiShows(program, "terminals (GNOME Terminal) and browsers (Firefox)"); }, 30s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-settings-en.png"));
  // Getting Started's Enable, or Settings': either enables the same helper.
  ASSERT_TRUE(waitUntil([&] { return uiPress(program, "push button", "Enable"); }, 30s)) << scene->app->log();
  ASSERT_TRUE(waitUntil([&] { return uiShows(program, "Ready for compatible editors"); }, 60s)) << scene->app->log();
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-settings-ready-en.png"));

  // GNOME Terminal: the text once, through the helper, and `cat` writes it to its file.
  terminal.reset();
  terminalServer.reset();
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  const Row terminalRow = dictateIntoTerminal();
  printRow("gnome-terminal", terminalRow);
  EXPECT_TRUE(terminalRow.arrived) << scene->app->log();
  EXPECT_TRUE(terminalRow.once) << terminalRow.text;
  EXPECT_EQ(terminalRow.route, "input-method") << scene->app->log();
  EXPECT_TRUE(scene->app->logged("Captured verified terminal input-method target")) << scene->app->log();
  EXPECT_FALSE(scene->app->logged("compatibility insertion event")) << scene->app->log();
  EXPECT_TRUE(ibus->waitForGlobalEngine(IBusDaemon::userEngine, 5s)) << ibus->globalEngine().value_or("none");
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-terminal-en.png"));
  terminal.reset();
  terminalServer.reset();

  // Firefox ESR's textarea on a local page: the text once, through the helper.
  if (fs::exists("/usr/bin/firefox-esr")) {
    const fs::path page = scene->session->folder() / "page.html";
    writeFile(page, kPage);
    const fs::path profile = scene->session->folder() / "browser-profile";
    fs::create_directories(profile);
    writeFile(profile / "user.js", testing::desktop::firefoxTestPreferences);
    Program firefox("/usr/bin/firefox-esr", {"MOZ_ENABLE_WAYLAND=1", "GDK_BACKEND=wayland", "GTK_IM_MODULE=wayland"},
                    scene->session->folder() / "firefox.log",
                    {"--no-remote", "--new-instance", "--profile", profile.string(), "file://" + page.string()});
    auto fieldText = [&] { return focusedTextIn(*scene->accessibility, "firefox-esr").value_or(""); };
    ASSERT_TRUE(waitUntil([&] { return fieldText().starts_with("Notes:"); }, 90s)) << firefox.log();
    // The dictation goes where the keyboard is: the row means something only once Firefox has it.
    if (!waitUntil([&] { return uiActive(firefox.pid()); }, 30s)) {
      gnome->screenshot(desktopShotFolder() / "gnome-im-firefox-not-active.png");
      FAIL() << "Firefox's window never took the keyboard";
    }
    std::this_thread::sleep_for(2s);
    Row row;
    const auto routes = scene->routes();
    const auto released = holdShortcut();
    row.arrived = waitUntil([&] { return fieldText().find("w1000") != std::string::npos; }, 30s);
    row.releaseToTextMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
    std::this_thread::sleep_for(2s);
    row.text = fieldText();
    row.route = scene->routeSince(routes);
    row.once = timesIn(row.text, "w1000") == 1;
    row.undo = undo(fieldText);
    printRow("firefox-esr-textarea", row);
    EXPECT_TRUE(row.arrived && row.once) << row.text << "\n" << scene->app->log();
    EXPECT_EQ(row.route, "input-method") << scene->app->log();
    EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-firefox-en.png"));
  }

  EXPECT_TRUE(scene->app->running());
  EXPECT_EQ(scene->app->stop(), 0);

  // In Japanese, with the helper enabled: a terminal after a dictation.
  ASSERT_NO_THROW(scene->start("ja_JP.UTF-8"));
  ASSERT_NO_FATAL_FAILURE(openTerminal());
  const Row japaneseRow = dictateIntoTerminal();
  printRow("gnome-terminal-ja", japaneseRow);
  EXPECT_TRUE(japaneseRow.arrived && japaneseRow.once) << japaneseRow.text << "\n" << scene->app->log();
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-im-terminal-ja.png"));
  EXPECT_EQ(scene->app->stop(), 0);
}

}  // namespace
}  // namespace kiv
