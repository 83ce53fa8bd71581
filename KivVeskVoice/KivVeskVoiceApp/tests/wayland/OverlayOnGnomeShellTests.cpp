// The overlay on a headless GNOME Shell, which lets no program draw above other windows: the
// KivVoice Shell extension, installed into the user's data folder as a user would have it, draws
// what the program publishes. First with the extension off, as the package leaves it: the
// program says once how to turn it on, and a dictation that was not inserted is told as a
// desktop notification. Then the user turns it on in Settings, and a held dictation into gedit
// shows the listening state above gedit and afterwards the inserted state, checked on the
// screenshots' pixels and in the shell's accessible tree. Screenshots in English and Japanese.
// Settings' row also turns the extension off, and says so when Turn On changed nothing.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/RealDesktopScene.h"
#include "common/ManualExecutor.h"
#include "platform/linux/GnomeShellOverlay.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/GnomeShellDesktop.h"
#include "textcore/VoiceL10n.h"

#include <QImage>

#include <regex>
#include <sstream>

namespace kiv {
// Named: the test sources are built as one unit, and the other GNOME tests share these names.
namespace overlay_on_gnome_shell {

using namespace kiv::testing::desktop;
using kiv::testing::DesktopSession;
using kiv::testing::GnomeShellDesktop;
using kiv::testing::PulseAudioTestServer;

constexpr const char* kUuid = "kivvoice-overlay@kivvoice.com";
// Evdev key codes.
constexpr unsigned kLeftCtrl = 29, kLeftAlt = 56, kKeyK = 37, kLeftMeta = 125, kUp = 103, kF4 = 62;

// Where the overlay goes: centred, just below the top bar of the 1280×800 virtual monitor.
const QRect kOverlayArea(340, 28, 600, 110);

// Pixels of the overlay's area near `rgb` (the state's dot), and dark ones (its background).
struct OverlayPixels {
  int dot = 0;
  int dark = 0;
};
OverlayPixels overlayPixels(const fs::path& png, QRgb rgb) {
  QImage image(QString::fromStdString(png.string()));
  OverlayPixels found;
  if (image.isNull()) return found;
  const QRect area = kOverlayArea.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(rgb)) < 24 && std::abs(qGreen(p) - qGreen(rgb)) < 24 &&
          std::abs(qBlue(p) - qBlue(rgb)) < 24)
        ++found.dot;
      if (qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 44) ++found.dark;
    }
  }
  return found;
}

constexpr QRgb kListeningDot = qRgb(0xff, 0x3b, 0x30);
constexpr QRgb kInsertedDot = qRgb(0x3d, 0xd6, 0x92);
constexpr QRgb kNoticeDot = qRgb(0xff, 0x8c, 0x47);

// The monotonic time (µs) of the first line of `log` that matches `pattern` with `serial`.
std::optional<long long> stampOf(const std::string& log, const std::string& pattern, const std::string& serial) {
  const std::regex line(pattern + " serial=" + serial + "[^\\n]* monotonic_us=([0-9]+)");
  std::smatch match;
  if (!std::regex_search(log, match, line)) return std::nullopt;
  return std::stoll(match[1]);
}

// The serials the program published for `state` since `after` lines of its log.
std::vector<std::string> publishedSerials(const std::string& log, const std::string& state) {
  std::vector<std::string> serials;
  const std::regex line("event=shell_overlay_published serial=([0-9]+) visible=true state=" + state + " ");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    serials.push_back((*it)[1]);
  return serials;
}

// Reads or presses an element of process `pid` named `name` from a process of its own. Not
// from this one: the scene's accessibility client has this process hear the bus's events, and
// libatspi, asking an element's states while an event arrives, dispatched the event inside its
// own dispatch, where libdbus then waited for itself (seen walking the program's tree and the
// shell's). `mode` "press" presses a control (never a menu's item or a label), "find" only
// looks for the name, "extents" prints where the element lies on the screen and "pill" where
// its parent does; "toplevel" looks for a showing window of the process by that name and prints
// its role, and "active" for a window of the process that is active (whatever `name`).
testing::CommandResult askAccessible(pid_t pid, const std::string& name, const char* mode) {
  static const char* script = R"(
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid, name, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
skipped = (Atspi.Role.MENU_ITEM, Atspi.Role.LABEL)
def search(node, depth):
    try:
        if node.get_name() == name:
            if mode in ("extents", "pill"):
                r = (node if mode == "extents" else node.get_parent()).get_extents(Atspi.CoordType.SCREEN)
                print(r.x, r.y, r.width, r.height)
                return True
            if mode != "press":
                return True
            action = node.get_action_iface()
            if action is not None and node.get_role() not in skipped:
                return action.do_action(0)
        if depth > 40:
            return False
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None and search(child, depth + 1):
                return True
    except Exception:
        pass
    return False
def window(application):
    for i in range(application.get_child_count()):
        child = application.get_child_at_index(i)
        if child is None:
            continue
        states = child.get_state_set()
        if mode == "active" and states.contains(Atspi.StateType.ACTIVE):
            return True
        if mode == "toplevel" and child.get_name() == name and states.contains(Atspi.StateType.SHOWING):
            print(child.get_role_name())
            return True
    return False
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    try:
        if application is not None and application.get_process_id() == pid:
            sys.exit(0 if (window(application) if mode in ("toplevel", "active") else search(application, 0)) else 1)
    except Exception:
        pass
sys.exit(1)
)";
  return testing::runCommand({"/usr/bin/python3", "-c", script, std::to_string(pid), name, mode});
}

bool accessibleNamed(pid_t pid, const std::string& name, bool press) {
  return askAccessible(pid, name, press ? "press" : "find").status == 0;
}

// Moves every vertical scroll bar process `pid` shows to its end (the overlay's row is at the
// foot of the General tab), from a process of its own as above.
void scrollToTheEnd(pid_t pid) {
  static const char* script = R"(
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid = int(sys.argv[1])
def search(node, depth):
    try:
        if node.get_role() == Atspi.Role.SCROLL_BAR and node.get_state_set().contains(Atspi.StateType.SHOWING):
            extents = node.get_extents(Atspi.CoordType.WINDOW)
            value = node.get_value_iface()
            if extents.height > extents.width and value is not None:
                value.set_current_value(value.get_maximum_value())
        if depth > 40:
            return
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                search(child, depth + 1)
    except Exception:
        pass
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    try:
        if application is not None and application.get_process_id() == pid:
            search(application, 0)
    except Exception:
        pass
)";
  testing::runCommand({"/usr/bin/python3", "-c", script, std::to_string(pid)});
}

// An element of the shell's own tree (its St widgets) named `text`.
bool shellShows(pid_t shell, const std::string& text) { return accessibleNamed(shell, text, false); }

// Where the shell's element named `text` lies on the screen, as its accessible tree says; none
// while the tree has no such element.
std::optional<QRect> shellExtentsOf(pid_t shell, const std::string& text, const char* mode = "extents") {
  const auto result = askAccessible(shell, text, mode);
  int x = 0, y = 0, width = 0, height = 0;
  if (result.status != 0 || std::sscanf(result.output.c_str(), "%d %d %d %d", &x, &y, &width, &height) != 4)
    return std::nullopt;
  return QRect(x, y, width, height);
}

// Presses the control named `name` once it shows up.
bool pressWhenShown(pid_t pid, const std::string& name) {
  return waitUntil([&] { return accessibleNamed(pid, name, true); }, 20s);
}

// The notifications programs send: calls to the notification service by its name. GNOME
// Shell's own service (org.gnome.Shell.Notifications, where gjs is installed) hands each one on
// to the shell with the same call to the shell's unique name; that is not another notification.
class NotificationWatch {
 public:
  explicit NotificationWatch(const fs::path& file) : file_(file) {
    pid_ = testing::startCommand({"sh", "-c",
                                  "exec dbus-monitor --session \"type='method_call',interface='org.freedesktop."
                                  "Notifications',member='Notify'\" > '" +
                                      file.string() + "' 2>&1"});
    std::this_thread::sleep_for(1s);
  }
  ~NotificationWatch() { testing::endProcessTree(pid_); }
  // The calls seen as dbus-monitor prints them, each a header line and its arguments.
  std::string seen() const {
    std::istringstream lines(readFile(file_));
    std::string sent;
    bool kept = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("method call ", 0) == 0)
        kept = line.find(" -> destination=org.freedesktop.Notifications ") != std::string::npos;
      else if (line.rfind("   ", 0) != 0)
        kept = false;
      if (kept) sent += line + "\n";
    }
    return sent;
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

class OverlayOnGnomeShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = GnomeShellDesktop::unavailableReason()) GTEST_SKIP() << *reason;
    if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  }

  // The shell with the extension in the user's data folder; `on`: turned on before the shell
  // starts, as after a user turned it on and logged in again. `installed` false: the extension
  // comes only after the shell started, which then has not found it. The monitor is `width`
  // pixels wide. `notifications` false: the session bus cannot start GNOME's notification
  // service, as where gjs, which gnome-shell does not require, is not installed.
  void startDesktop(bool on, bool installed = true, int width = 1280, bool notifications = true) {
    ASSERT_NO_THROW(scene = std::make_unique<RealDesktopScene>([&](const fs::path& program) {
      if (!notifications) {
        // The user's service folder comes before the system's: this file hides the system's.
        const fs::path services = fs::path(std::getenv("XDG_DATA_HOME")) / "dbus-1" / "services";
        fs::create_directories(services);
        writeFile(services / "org.gnome.Shell.Notifications.service",
                  "[D-BUS Service]\nName=org.gnome.Shell.Notifications\nExec=/bin/false\n");
        testing::runCommand({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ReloadConfig"});
      }
      // The extension where a user's own copy goes; the shell finds extensions as it starts.
      const fs::path extensions = fs::path(std::getenv("XDG_DATA_HOME")) / "gnome-shell" / "extensions";
      fs::create_directories(extensions);
      if (installed) fs::copy(KIV_SHELL_EXTENSION_DIR, extensions / kUuid, fs::copy_options::recursive);
      // The system's copy, where the package put one, is hidden from the shell (GnomeShellDesktop).
      if (on)
        testing::runCommand({"gsettings", "set", "org.gnome.shell", "enabled-extensions", std::string("['") + kUuid + "']"});
      // The extension's debug line says when the stage drew each state.
      environment.set("G_MESSAGES_DEBUG", "GNOME Shell");
      auto desktop = std::make_shared<GnomeShellDesktop>(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "gnome", width);
      environment.set("G_MESSAGES_DEBUG", std::nullopt);
      gnome = desktop.get();
      testing::runCommand({"gsettings", "set", "org.gnome.desktop.peripherals.keyboard", "repeat-interval", "100"});
      gnome->addCustomShortcut("KivVoice dictation",
                               (program.parent_path() / "KivVoiceKey").string() + " --dictation toggle",
                               "<Control><Alt>k");
      gnome->startMediaKeys();
      return desktop;
    }));
  }

  // Holds Ctrl+Alt+K as a person does while the sentence plays; `during` runs while the key is
  // still down. Returns when the key came up.
  // Starts the program in `locale` with no speech model installed, once its main window is up and
  // it knows the extension is off; `reason` is the sentence a refused press then gives.
  void startWithoutModel(const std::string& locale, const std::string& logName, std::string& reason) {
    fs::remove(fs::path(std::getenv("XDG_DATA_HOME")) / "KivVoice" / "Models" / "Whisper" / "ggml-small-q5_1.bin");
    const fs::path resources = fs::path(KIV_APP_PROGRAM).parent_path().parent_path() / "Resources";
    ASSERT_TRUE(VoiceL10n::start(resources, locale, {locale}));
    reason = VoiceL10n::lookup("No speech model is installed. Download one in Local AI, then try again.");
    scene->app = std::make_unique<Program>(
        scene->program,
        std::vector<std::string>{"PULSE_SERVER=" + scene->pulse->serverAddress(), "LANG=" + locale + ".UTF-8"},
        scene->session->folder() / logName);
    ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=main_window_presented"); }, 60s)) << scene->app->log();
    ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=shell_extension_state state=off"); }, 20s));
  }

  Clock::time_point holdShortcut(const std::function<void()>& during = {}) {
    const fs::path wav = scene->pulse->speak(kDesktopSentence);
    EXPECT_TRUE(gnome->key(kLeftCtrl, true) && gnome->key(kLeftAlt, true) && gnome->key(kKeyK, true));
    std::this_thread::sleep_for(600ms);
    scene->pulse->play(wav);
    if (during) during();
    std::this_thread::sleep_for(300ms);
    gnome->key(kKeyK, false);
    gnome->key(kLeftAlt, false);
    gnome->key(kLeftCtrl, false);
    return Clock::now();
  }

  // The program started in `locale` (its words then come from its own tables), the extension in
  // `state`, Getting Started closed as a user does at the first start, and Settings' General shown.
  void startInSettings(const std::string& locale, const std::string& state) {
    ASSERT_TRUE(VoiceL10n::start(fs::path(KIV_APP_PROGRAM).parent_path().parent_path() / "Resources", locale, {locale}));
    ASSERT_NO_THROW(scene->start(locale + ".UTF-8"));
    ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=shell_extension_state state=" + state); }, 20s))
        << scene->app->log();
    if (locale == "en_US") {
      ASSERT_TRUE(pressWhenShown(scene->app->pid(), VoiceL10n::lookup("Skip")));
    }
    ASSERT_NO_FATAL_FAILURE(openSettings(VoiceL10n::lookup("Settings")));
  }
  void TearDown() override {
    VoiceL10n::setTable({});
    VoiceL10n::setLocale("en_US");
  }

  // Opens the main window's Settings section (General first) from its sidebar.
  void openSettings(const std::string& settings) {
    ASSERT_TRUE(pressWhenShown(scene->app->pid(), settings)) << scene->app->log();
    std::this_thread::sleep_for(1s);
  }

  // gedit on an empty document, maximized as most people keep an editor, so that the overlay
  // lies over its window. KivVoice's window is closed first (the program keeps running): GNOME
  // gives no focus to a window started while another one has it after the user's keys.
  std::unique_ptr<Program> openGedit(const std::string& name) {
    gnome->tap({kLeftAlt, kF4});
    std::this_thread::sleep_for(1s);
    auto editor = scene->openEditor("gedit", "/usr/bin/gedit", {"GDK_BACKEND=wayland"}, scene->session->folder() / name);
    if (editor) {
      gnome->tap({kLeftMeta, kUp});
      std::this_thread::sleep_for(1s);
    }
    return editor;
  }

  // The undo key's two answers above gedit, which holds a dictation just inserted: undone, as a
  // notice; then, once more inserted and typed after, not undone, as a failure that says the
  // text stayed. Photographed, and read back from the shell's tree.
  void undoAnswersAboveGedit(const Program& editor, const std::string& language, const std::string& undone,
                             const std::string& notUndone) {
    // Presses the undo key and photographs its answer once the program published it as `state`.
    const auto undoAnswer = [&](const std::string& state, const std::string& shot) {
      const auto before = publishedSerials(scene->app->log(), state).size();
      EXPECT_TRUE(scene->key("--undo", "press"));
      EXPECT_TRUE(waitUntil([&] { return publishedSerials(scene->app->log(), state).size() > before; }, 10s))
          << scene->app->log();
      std::this_thread::sleep_for(300ms);
      EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / ("gnome-overlay-" + shot + "-" + language + ".png")));
    };
    undoAnswer("idle", "undone");
    EXPECT_TRUE(shellShows(gnome->pid(), undone)) << "the shell's tree has no undone notice";
    EXPECT_TRUE(waitUntil([&] { return focusedTextOf(*scene->accessibility, editor.pid()).value_or("x").empty(); }, 10s));

    holdShortcut();
    EXPECT_TRUE(waitUntil(
        [&] { return focusedTextOf(*scene->accessibility, editor.pid()).value_or("").find("w1000") != std::string::npos; },
        60s));
    std::this_thread::sleep_for(2s);
    gnome->tap({kKeyK});
    std::this_thread::sleep_for(500ms);
    undoAnswer("failed", "not-undone");
    EXPECT_TRUE(shellShows(gnome->pid(), notUndone)) << "the shell's tree has no failed undo";
    EXPECT_NE(focusedTextOf(*scene->accessibility, editor.pid()).value_or("").find("w1000"), std::string::npos);
  }

  testing::ScopedEnvironment environment;
  GnomeShellDesktop* gnome = nullptr;
  std::unique_ptr<RealDesktopScene> scene;
};

TEST_F(OverlayOnGnomeShellTest, TheExtensionShowsEachStateAboveGeditAndANotificationStandsInWhileItIsOff) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(false));
  const fs::path shots = desktopShotFolder();
  NotificationWatch notifications(scene->session->folder() / "notifications.txt");
  ASSERT_NO_THROW(scene->start());
  const pid_t program = scene->app->pid();
  // The shell found the extension and leaves it off until the user says otherwise.
  ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=shell_extension_state state=off"); }, 20s))
      << scene->app->log();
  // Getting Started, open at a first start, is closed as a user does.
  ASSERT_TRUE(pressWhenShown(program, "Skip"));

  // Off: a dictation while a dialog without a text field has the focus is not inserted. The
  // user hears how to turn the extension on, once, and the reason as a notification.
  {
    const pid_t dialog = testing::startCommand({"zenity", "--info", "--text=No field here"});
    std::this_thread::sleep_for(3s);
    holdShortcut();
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string seen = notifications.seen();
          return seen.find("GNOME Shell extension is on") != std::string::npos &&
                 seen.find("Text ready") != std::string::npos;
        },
        60s))
        << notifications.seen() << "\n"
        << scene->app->log();
    EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-off-notification-en.png"));
    std::this_thread::sleep_for(5s);
    // A second one: the reason again, the hint not.
    holdShortcut();
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string seen = notifications.seen();
          std::size_t reasons = 0;
          for (auto at = seen.find("Text ready"); at != std::string::npos; at = seen.find("Text ready", at + 1)) ++reasons;
          return reasons >= 2;
        },
        60s))
        << notifications.seen();
    std::string seen = notifications.seen();
    EXPECT_EQ(seen.find("GNOME Shell extension is on"), seen.rfind("GNOME Shell extension is on")) << seen;
    testing::endProcessTree(dialog);
  }

  // The user turns it on in Settings, General.
  {
    ASSERT_NO_FATAL_FAILURE(openSettings("Settings"));
    ASSERT_TRUE(waitUntil([&] { return accessibleNamed(program, "Turn On", false); }, 20s)) << scene->app->log();
    EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-settings-off-en.png"));
    ASSERT_TRUE(pressWhenShown(program, "Turn On"));
    ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=shell_extension_state state=on"); }, 20s))
        << scene->app->log() << gnome->log();
    EXPECT_TRUE(waitUntil([&] { return programShows(program, "On: the overlay shows above every window"); }, 10s));
    EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-settings-on-en.png"));
  }

  // On: a held dictation into gedit shows the listening state above gedit, then the inserted.
  auto editor = openGedit("notes.txt");
  ASSERT_TRUE(editor) << "gedit never showed a focused text";
  const auto inserted = publishedSerials(scene->app->log(), "inserted").size();
  const std::size_t popups = scene->app->count("event=overlay_popup");
  bool listeningShown = false;
  OverlayPixels listening;
  const auto released = holdShortcut([&] {
    listeningShown = waitUntil([&] { return shellShows(gnome->pid(), "Listening\u2026"); }, 3s) ||
                     waitUntil([&] { return shellShows(gnome->pid(), "Listening"); }, 100ms);
    EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-listening-en.png"));
    listening = overlayPixels(shots / "gnome-overlay-listening-en.png", kListeningDot);
  });
  const bool arrived = waitUntil(
      [&] { return focusedTextOf(*scene->accessibility, editor->pid()).value_or("").find("w1000") != std::string::npos; },
      60s);
  const double releaseToTextMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
  EXPECT_TRUE(arrived) << scene->app->log();
  EXPECT_TRUE(waitUntil([&] { return publishedSerials(scene->app->log(), "inserted").size() > inserted; }, 10s));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-inserted-en.png"));
  const OverlayPixels done = overlayPixels(shots / "gnome-overlay-inserted-en.png", kInsertedDot);
  EXPECT_GT(listening.dot, 30) << "no listening dot above gedit";
  EXPECT_GT(listening.dark, 2000) << "no overlay above gedit";
  EXPECT_GT(done.dot, 30) << "no inserted dot above gedit";
  EXPECT_TRUE(listeningShown) << "the shell's tree has no listening overlay";
  EXPECT_TRUE(shellShows(gnome->pid(), "Inserted")) << "the shell's tree has no inserted overlay";
  // No popup of ours stood in while the extension was on.
  EXPECT_EQ(scene->app->count("event=overlay_popup"), popups) << scene->app->log();
  undoAnswersAboveGedit(*editor, "en", "Insertion undone", "Not undone \u2014 the text stayed in the field");

  // How soon each state the program published was drawn by the shell.
  const std::string shellLog = gnome->log();
  const std::string appLog = scene->app->log();
  for (const char* state : {"listening", "processing", "inserted"}) {
    const auto serials = publishedSerials(appLog, state);
    ASSERT_FALSE(serials.empty()) << state;
    const auto published = stampOf(appLog, "event=shell_overlay_published", serials.back());
    const auto shown = stampOf(shellLog, "kivvoice-overlay: shown", serials.back());
    ASSERT_TRUE(published && shown) << state << " serial " << serials.back() << "\n" << shellLog;
    std::printf("overlay on gnome: state=%s published_to_drawn_ms=%.1f\n", state, (*shown - *published) / 1000.0);
  }
  std::printf("overlay on gnome: gedit release_to_text_ms=%.0f (extension on)\n", releaseToTextMs);

  // Not inserted, with the reason, above a dialog without a text field.
  {
    const auto ready = publishedSerials(scene->app->log(), "ready").size();
    const pid_t dialog = testing::startCommand({"zenity", "--info", "--text=No field here"});
    std::this_thread::sleep_for(3s);
    holdShortcut();
    EXPECT_TRUE(waitUntil([&] { return publishedSerials(scene->app->log(), "ready").size() > ready; }, 60s))
        << scene->app->log();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-not-inserted-en.png"));
    EXPECT_GT(overlayPixels(shots / "gnome-overlay-not-inserted-en.png", kNoticeDot).dot, 30);
    testing::endProcessTree(dialog);
  }
  editor->stop();
}

// With the extension off and no speech model installed, the dictation key cannot start, and the
// reason shows one way only, whole, in English and in Japanese. While KivVoice's own window is
// active, as the overlay's card above it, named by its title on the accessibility bus, and no
// notification. Once that window is closed and gedit in front, as a desktop notification alone:
// no card of ours shows, at the closed window's corner or anywhere else (read from the bus: a
// headless shell keeps showing the first banner, so the second language's photograph shows the
// first one's).
TEST_F(OverlayOnGnomeShellTest, WhileTheExtensionIsOffARefusedPressIsTheCardOverOurWindowOrTheNotificationAlone) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(false));
  NotificationWatch notifications(scene->session->folder() / "notifications.txt");
  const auto told = [&](const std::string& text) {
    const std::string seen = notifications.seen();
    std::size_t count = 0;
    for (auto at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1)) ++count;
    return count;
  };
  for (const std::string locale : {"en_US", "ja_JP"}) {
    SCOPED_TRACE(locale);
    const std::string language = locale.substr(0, 2);
    std::string reason;
    ASSERT_NO_FATAL_FAILURE(startWithoutModel(locale, "kivvoice-no-model-" + locale + ".log", reason));
    const pid_t program = scene->app->pid();
    ASSERT_TRUE(waitUntil([&] { return askAccessible(program, "", "active").status == 0; }, 20s))
        << "KivVoice's window never became active";
    std::this_thread::sleep_for(2s);

    // Our window active: the card above it, and no notification.
    const std::size_t notices = told(reason);
    EXPECT_TRUE(scene->key("--dictation", "toggle"));
    EXPECT_TRUE(waitUntil([&] { return scene->app->count("start_block=no_speech_model") == 1; }, 10s))
        << scene->app->log();
    testing::CommandResult card;
    EXPECT_TRUE(waitUntil([&] { return (card = askAccessible(program, reason, "toplevel")).status == 0; }, 10s))
        << "no card named by its title\n"
        << scene->app->log();
    std::printf("overlay on gnome: %s card over KivVoice's window: role %s\n", language.c_str(),
                card.output.substr(0, card.output.find('\n')).c_str());
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / ("gnome-overlay-off-card-over-kivvoice-" + language + ".png")));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(told(reason), notices) << notifications.seen();

    // Closed, as users do; the notice of where the window went, at the first close, is read.
    gnome->tap({kLeftAlt, kF4});
    std::this_thread::sleep_for(1s);
    if (waitUntil([&] { return accessibleNamed(program, "OK", false); }, 3s)) {
      EXPECT_TRUE(accessibleNamed(program, "OK", true));
      std::this_thread::sleep_for(1s);
    }
    auto editor = scene->openEditor("gedit", "/usr/bin/gedit", {"GDK_BACKEND=wayland"},
                                    scene->session->folder() / ("notes-" + language + ".txt"));
    ASSERT_TRUE(editor) << "gedit never showed a focused text";
    gnome->tap({kLeftMeta, kUp});
    std::this_thread::sleep_for(2s);
    EXPECT_NE(askAccessible(program, "", "active").status, 0) << "a window of KivVoice is still active";

    // gedit in front: the notification alone.
    const std::size_t popups = scene->app->count("event=overlay_popup");
    EXPECT_TRUE(scene->key("--dictation", "toggle"));
    EXPECT_TRUE(waitUntil([&] { return scene->app->count("start_block=no_speech_model") == 2; }, 10s))
        << scene->app->log();
    EXPECT_TRUE(waitUntil([&] { return told(reason) > notices; }, 10s)) << notifications.seen() << "\n"
                                                                        << scene->app->log();
    // The banner, where GNOME's notification service runs (it needs gjs), has come in by now.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / ("gnome-overlay-off-above-gedit-" + language + ".png")));
    for (int look = 0; look < 4; ++look) {
      EXPECT_NE(askAccessible(program, reason, "toplevel").status, 0) << "a card showed above gedit";
      std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(scene->app->count("event=overlay_popup"), popups) << scene->app->log();
    EXPECT_EQ(told(reason), notices + 1) << notifications.seen();
    editor->stop();
    EXPECT_EQ(scene->app->stop(), 0);
  }
}

// With the extension off and no notification service on the bus (GNOME's needs gjs), a refused
// press with gedit in front cannot be told as a notification: the card shows instead, as the
// popup of KivVoice's window behind gedit, once.
TEST_F(OverlayOnGnomeShellTest, WithNoNotificationServiceARefusedPressAboveGeditIsTheCard) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(false, true, 1280, false));
  std::string reason;
  ASSERT_NO_FATAL_FAILURE(startWithoutModel("en_US", "kivvoice-no-notifications.log", reason));
  const pid_t program = scene->app->pid();
  auto editor = scene->openEditor("gedit", "/usr/bin/gedit", {"GDK_BACKEND=wayland"},
                                  scene->session->folder() / "notes.txt");
  ASSERT_TRUE(editor) << "gedit never showed a focused text";
  std::this_thread::sleep_for(2s);
  ASSERT_NE(askAccessible(program, "", "active").status, 0) << "a window of KivVoice is still active";
  testing::CommandResult owner =
      testing::runCommand({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                           "org.freedesktop.Notifications"});
  ASSERT_NE(owner.output.find("false"), std::string::npos) << "a notification service runs: " << owner.output;

  EXPECT_TRUE(scene->key("--dictation", "toggle"));
  EXPECT_TRUE(waitUntil([&] { return scene->app->count("start_block=no_speech_model") == 1; }, 10s))
      << scene->app->log();
  testing::CommandResult card;
  EXPECT_TRUE(waitUntil([&] { return (card = askAccessible(program, reason, "toplevel")).status == 0; }, 10s))
      << "no card named by its title\n"
      << scene->app->log();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-overlay-off-no-notifications-card-en.png"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(scene->app->count("event=overlay_popup"), 1u) << scene->app->log();
  editor->stop();
  EXPECT_EQ(scene->app->stop(), 0);
}

// With the extension on since the shell started, in Japanese: the texts the program localized,
// shown as they are.
TEST_F(OverlayOnGnomeShellTest, TheExtensionShowsTheProgramsJapaneseTexts) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(true));
  const fs::path shots = desktopShotFolder();
  ASSERT_NO_THROW(scene->start("ja_JP.UTF-8"));
  ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=shell_extension_state state=on"); }, 20s))
      << scene->app->log();
  ASSERT_TRUE(pressWhenShown(scene->app->pid(), "\u30B9\u30AD\u30C3\u30D7"));
  // Settings, General, says the extension is on.
  ASSERT_NO_FATAL_FAILURE(openSettings("\u8A2D\u5B9A"));
  EXPECT_TRUE(programShows(scene->app->pid(), "\u30AA\u30F3: "));
  EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-settings-on-ja.png"));
  auto editor = openGedit("notes-ja.txt");
  ASSERT_TRUE(editor);
  holdShortcut([&] {
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-listening-ja.png"));
  });
  EXPECT_GT(overlayPixels(shots / "gnome-overlay-listening-ja.png", kListeningDot).dot, 30);
  EXPECT_TRUE(waitUntil(
      [&] { return focusedTextOf(*scene->accessibility, editor->pid()).value_or("").find("w1000") != std::string::npos; },
      60s));
  EXPECT_TRUE(waitUntil([&] { return !publishedSerials(scene->app->log(), "inserted").empty(); }, 10s));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-inserted-ja.png"));
  EXPECT_GT(overlayPixels(shots / "gnome-overlay-inserted-ja.png", kInsertedDot).dot, 30);
  EXPECT_TRUE(shellShows(gnome->pid(), "\u5165\u529B\u3057\u307E\u3057\u305F"));
  undoAnswersAboveGedit(*editor, "ja", "\u5165\u529B\u3092\u53D6\u308A\u6D88\u3057\u307E\u3057\u305F",
                        "\u53D6\u308A\u6D88\u3057\u3066\u3044\u307E\u305B\u3093 \u2014 "
                        "\u30C6\u30AD\u30B9\u30C8\u306F\u6B04\u306B\u6B8B\u3063\u3066\u3044\u307E\u3059");
  {
    const pid_t dialog = testing::startCommand({"zenity", "--info", "--text=No field here"});
    std::this_thread::sleep_for(3s);
    holdShortcut();
    EXPECT_TRUE(waitUntil([&] { return !publishedSerials(scene->app->log(), "ready").empty(); }, 60s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(gnome->screenshot(shots / "gnome-overlay-not-inserted-ja.png"));
    EXPECT_GT(overlayPixels(shots / "gnome-overlay-not-inserted-ja.png", kNoticeDot).dot, 30);
    testing::endProcessTree(dialog);
  }
  editor->stop();
}

// Settings' row in both languages: with the extension on since the shell started, Turn Off turns
// it off (and Turn On on again), each answer shown in the row; read and pressed through the
// accessibility bus and photographed.
TEST_F(OverlayOnGnomeShellTest, TheSettingsRowTurnsTheExtensionOffAndOnAgain) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(true));
  const fs::path shots = desktopShotFolder();
  auto words = [](std::string_view key) { return VoiceL10n::lookup(key); };
  for (const std::string locale : {"en_US", "ja_JP"}) {
    SCOPED_TRACE(locale);
    ASSERT_NO_FATAL_FAILURE(startInSettings(locale, "on"));
    const pid_t program = scene->app->pid();
    ASSERT_TRUE(waitUntil([&] { return accessibleNamed(program, words("Turn Off"), false); }, 20s))
        << scene->app->log();
    EXPECT_TRUE(programShows(program, words("On: the overlay shows above every window")));
    scrollToTheEnd(program);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(gnome->screenshot(shots / ("gnome-overlay-settings-row-on-" + locale + ".png")));
    const std::size_t offs = scene->app->count("event=shell_extension_state state=off");
    ASSERT_TRUE(pressWhenShown(program, words("Turn Off")));
    ASSERT_TRUE(waitUntil([&] { return scene->app->count("event=shell_extension_state state=off") > offs; }, 20s))
        << scene->app->log() << gnome->log();
    EXPECT_TRUE(waitUntil(
        [&] { return programShows(program, words("Off: the overlay shows only over KivVoice's windows")); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return accessibleNamed(program, words("Turn On"), false); }, 10s));
    scrollToTheEnd(program);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(gnome->screenshot(shots / ("gnome-overlay-settings-row-turned-off-" + locale + ".png")));
    const std::size_t ons = scene->app->count("event=shell_extension_state state=on");
    ASSERT_TRUE(pressWhenShown(program, words("Turn On")));
    EXPECT_TRUE(waitUntil([&] { return scene->app->count("event=shell_extension_state state=on") > ons; }, 20s))
        << scene->app->log();
    EXPECT_TRUE(waitUntil([&] { return accessibleNamed(program, words("Turn Off"), false); }, 10s));
    EXPECT_EQ(scene->app->stop(), 0);
  }
}

// A shell that has not found the extension (installed after it started) answers Turn On with no
// change of state: the row says that nothing changed and what to do, in both languages.
TEST_F(OverlayOnGnomeShellTest, TurnOnSaysSoWhenTheShellHasNotFoundTheExtension) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(false, false));
  const fs::path extensions = fs::path(std::getenv("XDG_DATA_HOME")) / "gnome-shell" / "extensions";
  fs::copy(KIV_SHELL_EXTENSION_DIR, extensions / kUuid, fs::copy_options::recursive);
  const fs::path shots = desktopShotFolder();
  auto words = [](std::string_view key) { return VoiceL10n::lookup(key); };
  for (const std::string locale : {"en_US", "ja_JP"}) {
    SCOPED_TRACE(locale);
    ASSERT_NO_FATAL_FAILURE(startInSettings(locale, "missing"));
    const pid_t program = scene->app->pid();
    const std::string outcome = words(
        "GNOME Shell does not know the extension yet, so nothing changed. Log out and back in, then try again.");
    ASSERT_TRUE(waitUntil([&] { return accessibleNamed(program, words("Turn On"), false); }, 20s))
        << scene->app->log();
    EXPECT_FALSE(programShows(program, outcome));
    ASSERT_TRUE(pressWhenShown(program, words("Turn On")));
    EXPECT_TRUE(waitUntil([&] { return scene->app->logged("event=shell_extension_enable known=false"); }, 20s))
        << scene->app->log();
    EXPECT_TRUE(waitUntil([&] { return programShows(program, outcome); }, 10s)) << scene->app->log();
    scrollToTheEnd(program);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(gnome->screenshot(shots / ("gnome-overlay-settings-row-not-found-" + locale + ".png")));
    EXPECT_EQ(scene->app->stop(), 0);
  }
}

// The longest reasons the pill shows, in English and in Japanese, and the two the pill used to
// cut, are drawn whole on a monitor `width` pixels wide: each wraps onto the lines it needs
// within the pill, and the shell's accessible tree holds it in one label of that many lines. The
// pill, padding and border included, keeps to its 440 pixels, and on a monitor narrower than that
// with 10 pixels to spare on either side, to the monitor less those. What the program would
// publish is published here by the program's own publisher, so that each reason is shown at will.
class LongestReasonsOnGnomeShellTest : public OverlayOnGnomeShellTest {
 protected:
  void wrapWhole(int width) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(true, true, width));
    const fs::path shots = desktopShotFolder();
    ManualExecutor main;
    GnomeShellOverlay overlay(main);
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return overlay.state() == ShellOverlayExtension::State::on; }, 20s))
        << gnome->log();
    // The shell's own banners of its start go first, so that the screenshots show the pill alone.
    std::this_thread::sleep_for(5s);
    // The longest sentence the overlay shows as a reason, in both tables (170 and 118 characters).
    const char* longest = "Accessibility permission is required to insert dictated text.";
    const std::vector<std::pair<const char*, const char*>> reasons = {
        {"Text ready \u2014 not inserted", longest},
        {"Text ready \u2014 not inserted",
         "Enable the input-method helper in Settings to dictate into terminals and browsers."},
        {"Text ready \u2014 not inserted",
         "Nothing was inserted, so there is nothing to undo. The text is still ready."},
    };
    const int limit = std::min(440, width - 2 * 10);
    const fs::path resources = scene->bundle / "Contents" / "Resources";
    for (const char* language : {"en", "ja"}) {
      ASSERT_TRUE(VoiceL10n::start(resources, std::string(language) == "ja" ? "ja_JP" : "en_US", {language}));
      for (std::size_t k = 0; k < reasons.size(); ++k) {
        const ShellOverlayDisplay display{true, "ready", VoiceL10n::format(reasons[k].first),
                                          VoiceL10n::format(reasons[k].second)};
        SCOPED_TRACE(display.detail);
        overlay.publish(display);
        std::optional<QRect> detail;
        EXPECT_TRUE(
            waitUntil([&] { return (detail = shellExtentsOf(gnome->pid(), display.detail)).has_value(); }, 10s))
            << gnome->log();
        const auto title = shellExtentsOf(gnome->pid(), display.title);
        const auto pill = shellExtentsOf(gnome->pid(), display.detail, "pill");
        ASSERT_TRUE(detail && title && pill);
        std::printf("overlay on gnome: %s on a %d-pixel monitor: pill %dx%d at x=%d\n", language, width,
                    pill->width(), pill->height(), pill->x());
        EXPECT_LE(pill->width(), limit);
        EXPECT_GE(pill->x(), (width - limit) / 2);
        EXPECT_LE(pill->x() + pill->width(), width - (width - limit) / 2);
        // The longest reason fills the pill's width, on several lines.
        if (k == 0) {
          EXPECT_GE(pill->width(), limit - 2);
        }
        // Every line inside the pill, and on the monitor: never one line cut short at its edge.
        EXPECT_GE(detail->left(), pill->left());
        EXPECT_LE(detail->x() + detail->width(), pill->x() + pill->width());
        EXPECT_LE(detail->bottom(), pill->bottom());
        EXPECT_LE(pill->bottom(), 800);
        // Lines of the 12-pixel font: a reason on one line leaves the pill narrower than it may be.
        const int lines = detail->height() / 14;
        std::printf("overlay on gnome: %s reason of %zu bytes on %d lines (%dx%d)\n", language,
                    display.detail.size(), lines, detail->width(), detail->height());
        EXPECT_TRUE(lines >= 2 || pill->width() < limit) << detail->width() << "x" << detail->height();
        if (k == 0) {
          EXPECT_GE(lines, 3) << detail->height();
        }
        // The pill's dark background reaches below the last line: it grew with the text.
        const std::string size = width == 1280 ? "" : "-" + std::to_string(width) + "px";
        const fs::path shot =
            shots / ("gnome-overlay-long-reason-" + std::to_string(k + 1) + "-" + language + size + ".png");
        ASSERT_TRUE(gnome->screenshot(shot));
        const QImage image(QString::fromStdString(shot.string()));
        const QRgb below = image.pixel(detail->left() - 6, detail->bottom() - 2);
        EXPECT_TRUE(qRed(below) < 40 && qGreen(below) < 40 && qBlue(below) < 44) << std::hex << below;
      }
    }
    VoiceL10n::setTable({});
    VoiceL10n::setLocale("en_US");
  }
};

TEST_F(LongestReasonsOnGnomeShellTest, WrapWholeInThePill) { wrapWhole(1280); }

TEST_F(LongestReasonsOnGnomeShellTest, WrapWholeInThePillOnAMonitorNarrowerThanIt) { wrapWhole(400); }

}  // namespace overlay_on_gnome_shell
}  // namespace kiv
