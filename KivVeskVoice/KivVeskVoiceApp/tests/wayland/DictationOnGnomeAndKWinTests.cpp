// Dictation on the two desktops most people run, each started headless once for its test:
// GNOME Shell, whose custom keyboard shortcut runs the key command on the press and on every
// auto-repeat but never on the release, and KWin, whose desktop portal delivers the keys' press
// and release. Real editors nobody here wrote take the text over the accessibility bus; an
// espeak-ng sentence plays into the microphone and the generated model hears "w1000". On GNOME a
// GTK 4 window whose text view offers no accessible write gets it through the input-method
// helper: the window speaks text-input-v3 to the shell, which hands the helper's commit on from
// IBus. Each row prints what arrived, by which route, how long after the key came up, and
// whether undo answered.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/InputMethodRouteSetUp.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/RealDesktopScene.h"
#include "testsupport/GnomeShellDesktop.h"
#include "testsupport/KWinCompositor.h"
#include "testsupport/SwayCompositor.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::DesktopSession;
using kiv::testing::GnomeShellDesktop;
using kiv::testing::IBusDaemon;
using kiv::testing::KWinCompositor;
using kiv::testing::PulseAudioTestServer;

// Getting Started (open at a first start, in `language`) photographed, then skipped as a user
// does, and the main window's key tiles photographed; once skipped it stays closed at later
// starts.
void photographGettingStartedAndTiles(pid_t program, const std::string& language,
                                      const std::function<bool(const fs::path&)>& screenshot, const std::string& prefix) {
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(screenshot(desktopShotFolder() / (prefix + "-getting-started-" + language + ".png")));
  ProgramTree tree(program);
  Element skip = tree.find(ATSPI_ROLE_PUSH_BUTTON, language == "ja" ? "\u30B9\u30AD\u30C3\u30D7" : "Skip");
  ASSERT_TRUE(skip) << "Getting Started has no Skip button";
  EXPECT_TRUE(ProgramTree::press(skip.get()));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(screenshot(desktopShotFolder() / (prefix + "-key-tiles-" + language + ".png")));
}

// Evdev key codes.
constexpr unsigned kLeftCtrl = 29, kLeftAlt = 56, kKeyK = 37;

TEST(DictationOnGnomeShell, AHeldCustomShortcutDictatesIntoGeditAndGnomeTextEditor) {
  if (auto reason = GnomeShellDesktop::unavailableReason()) GTEST_SKIP() << *reason;
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  GnomeShellDesktop* gnome = nullptr;
  // The user's IBus daemon, started before the shell: the shell becomes its client (and its
  // panel) instead of spawning one of its own.
  testing::ScopedEnvironment environment;
  std::unique_ptr<IBusDaemon> ibus;
  // Only Enable's: the desktop's programs keep the session's HOME, as in the other rows (with a
  // fresh writable one gnome-text-editor was refused at the press in 3 of 5 runs here).
  fs::path home;
  std::unique_ptr<RealDesktopScene> scene;
  ASSERT_NO_THROW(scene = std::make_unique<RealDesktopScene>([&](const fs::path& program) {
    home = fs::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "home";
    ibus = std::make_unique<IBusDaemon>();
    auto desktop = std::make_shared<GnomeShellDesktop>(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "gnome");
    gnome = desktop.get();
    // Every repeat starts a program: a slower repeat than GNOME's 30 ms keeps the machine
    // from drowning in them (the program reads the same setting).
    testing::runCommand({"gsettings", "set", "org.gnome.desktop.peripherals.keyboard", "repeat-interval", "100"});
    // The shortcut a user adds as the documentation says: the key command's toggle.
    gnome->addCustomShortcut("KivVoice dictation", (program.parent_path() / "KivVoiceKey").string() + " --dictation toggle",
                             "<Control><Alt>k");
    // The undo's too, and none for the Conductor.
    gnome->addCustomShortcut("KivVoice undo", (program.parent_path() / "KivVoiceKey").string() + " --undo",
                             "<Shift><Alt>space");
    gnome->startMediaKeys();
    return desktop;
  }));
  std::printf("desktop start: gnome-shell %lld ms\n", static_cast<long long>(gnome->startTime().count()));
  // The helper enabled as the program's Enable does.
  std::unique_ptr<InputMethodRouteSetUp> route;
  ASSERT_NO_THROW(route = std::make_unique<InputMethodRouteSetUp>(scene->bundle, home));
  ASSERT_EQ(route->enable(), InputMethodCompatibilityService::State::ready) << route->detail();
  ASSERT_NO_THROW(scene->start());
  // Getting Started, open at this first launch, names the key of the custom shortcut the user
  // added, as GNOME shows it; until a key came through it, its tile does not claim it works, and
  // the Conductor's, which has no binding, asks for one.
  const pid_t program = scene->app->pid();
  EXPECT_TRUE(waitUntil([&] { return programShows(program, "hold Ctrl+Alt+K and speak"); }, 20s)) << scene->app->log();
  EXPECT_TRUE(programShows(program, "Bound in the desktop's settings; press it once to check"));
  EXPECT_TRUE(programShows(program, "Needs a desktop key binding"));
  EXPECT_FALSE(programShows(program, "Shortcut ready"));
  EXPECT_FALSE(programShows(program, "Right Ctrl"));
  EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-getting-started-en.png"));

  // Holds Ctrl+Alt+K as a person does: the shortcut repeats while the sentence plays.
  auto holdShortcut = [&] {
    const fs::path wav = scene->pulse->speak(kDesktopSentence);
    EXPECT_TRUE(gnome->key(kLeftCtrl, true) && gnome->key(kLeftAlt, true) && gnome->key(kKeyK, true));
    std::this_thread::sleep_for(600ms);
    scene->pulse->play(wav);
    std::this_thread::sleep_for(300ms);
    gnome->key(kKeyK, false);
    gnome->key(kLeftAlt, false);
    gnome->key(kLeftCtrl, false);
    return Clock::now();
  };

  const fs::path document = scene->session->folder() / "notes.txt";
  struct Editor {
    const char* name;
    fs::path executable;
  };
  for (const Editor& e : {Editor{"gedit", "/usr/bin/gedit"}, Editor{"gnome-text-editor", "/usr/bin/gnome-text-editor"}}) {
    if (!fs::exists(e.executable)) continue;
    auto editor = scene->openEditor(e.name, e.executable, {"GDK_BACKEND=wayland"}, document);
    ASSERT_TRUE(editor) << e.name << " never showed a focused text";
    const std::size_t captures = scene->app->count("start_engine=whisper");
    const std::size_t repeats = scene->app->count("event=key_command_repeat key=dictation");
    const std::size_t undoneNotices = scene->app->count("visible=true state=idle ");
    const std::size_t failedNotices = scene->app->count("visible=true state=failed ");
    const std::size_t undosDone = scene->app->count("Exact undo restored the replaced text");
    const std::size_t undosFailed = scene->app->count("Exact undo failed");
    const std::size_t undoSelectionsRefused =
        scene->app->count("operation=\"select inserted text for undo\" code=-25200");
    const std::size_t undoSelectionsUnanswered =
        scene->app->count("operation=\"select inserted text for undo\" code=-25204");
    const EditorRow row = dictateIntoEditor(*scene, editor->pid(), holdShortcut);
    printRow("gnome", e.name, row);
    // The undo key's answer, as the overlay publishes it for the shell: a done undo as a notice
    // that it was undone, a failed one as a failure that says the text stayed, and why, in a
    // whole sentence (gnome-text-editor 43 refuses to select the inserted text).
    EXPECT_TRUE(waitUntil([&] {
      return scene->app->count("Exact undo restored the replaced text") > undosDone ||
             scene->app->count("Exact undo failed") > undosFailed;
    }, 10s)) << scene->app->log();
    if (scene->app->count("Exact undo restored the replaced text") > undosDone) {
      std::printf("gnome %s: the undo was done\n", e.name);
      EXPECT_TRUE(waitUntil([&] { return scene->app->count("visible=true state=idle ") > undoneNotices; }, 5s))
          << scene->app->log();
      EXPECT_EQ(scene->app->count("visible=true state=failed "), failedNotices) << scene->app->log();
    } else {
      std::printf("gnome %s: the undo failed\n", e.name);
      EXPECT_TRUE(waitUntil([&] { return scene->app->count("visible=true state=failed ") > failedNotices; }, 5s))
          << scene->app->log();
      // The service's code is in the log, and nowhere in what the program shows.
      EXPECT_FALSE(programShows(program, "(-25204)"));
      EXPECT_FALSE(programShows(program, "(-25200)"));
      // GTK 4 refuses the selection at once (and never answers the second way to make it): a
      // refusal, not an application that did not answer.
      if (std::string(e.name) == "gnome-text-editor") {
        EXPECT_EQ(scene->app->count("operation=\"select inserted text for undo\" code=-25200"), undoSelectionsRefused + 1)
            << scene->app->log();
        EXPECT_EQ(scene->app->count("operation=\"select inserted text for undo\" code=-25204"), undoSelectionsUnanswered)
            << scene->app->log();
      }
    }
    EXPECT_TRUE(row.arrived) << e.name << "\n" << scene->app->log();
    EXPECT_TRUE(row.once) << row.text;
    // One capture for the hold; the repeats held it, and those that came late started nothing.
    EXPECT_EQ(scene->app->count("start_engine=whisper"), captures + 1) << scene->app->log();
    EXPECT_GT(scene->app->count("event=key_command_repeat key=dictation"), repeats) << scene->app->log();
    EXPECT_TRUE(scene->app->logged("event=key_command_held_toggle_released key=dictation")) << scene->app->log();
    if (std::string(e.name) == "gedit") {
      EXPECT_TRUE(row.undone) << scene->app->log();
      // The dictation's key came: its tile is ready; the Conductor's still is not.
      EXPECT_TRUE(waitUntil([&] { return programShows(program, "Shortcut ready (bound by the desktop)"); }, 10s));
      EXPECT_TRUE(programShows(program, "Needs a desktop key binding"));
      // Once more to photograph: the text stays.
      holdShortcut();
      waitUntil(
          [&] {
            return focusedTextOf(*scene->accessibility, editor->pid()).value_or("").find("w1000") != std::string::npos;
          },
          60s);
      EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-gedit.png"));
    }
    editor->stop();
  }

  // A GTK 4 text view that tells assistive technology it is read-only while it takes typing:
  // the text goes in through the helper's engine, once, and nothing is pasted. The window uses
  // GTK's Wayland input method, as on any GNOME: the shell hands IBus's commit on to it.
  {
    environment.set("GTK_IM_MODULE", "wayland");
    testing::TargetWindow window(true, testing::TargetWindow::Toolkit::gtk4, {"--no-accessible-editing"});
    environment.set("GTK_IM_MODULE", std::nullopt);
    ASSERT_TRUE(focusTestWindowField(*scene, window, "textView"));
    const auto routes = scene->routes();
    const auto released = holdShortcut();
    const bool arrived =
        waitUntil([&] { return window.state("textView").text.find("w1000") != std::string::npos; }, 60s);
    const double releaseToTextMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
    // Whatever else was on its way has arrived.
    std::this_thread::sleep_for(2s);
    const std::string text = window.state("textView").text;
    const std::string how = scene->routeSince(routes);
    const bool once = text.find("w1000") != std::string::npos && text.find("w1000") == text.rfind("w1000");
    std::printf("desktop matrix: gnome gtk4-no-accessible-write arrived=%s once=%s route=%s release_to_text_ms=%.0f\n",
                arrived ? "yes" : "no", once ? "yes" : "no", how.c_str(), releaseToTextMs);
    EXPECT_TRUE(arrived && once) << text << "\n" << scene->app->log();
    EXPECT_EQ(how, "input-method") << scene->app->log();
    EXPECT_EQ(scene->routes().paste, routes.paste) << scene->app->log();
    EXPECT_TRUE(ibus->waitForGlobalEngine(IBusDaemon::userEngine, 2s)) << ibus->globalEngine().value_or("none");
    EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-input-method-gtk4.png"));
  }

  // A password dialog: refused at the press, and the program still answers afterwards.
  if (testing::runCommand({"sh", "-c", "command -v zenity"}).status == 0) {
    const pid_t dialog = testing::startCommand({"zenity", "--password"});
    std::this_thread::sleep_for(3s);
    const char* refusal = "Refused the focused field at the press reason=secure_or_protected_field";
    const std::size_t refusals = scene->app->count(refusal);
    holdShortcut();
    EXPECT_TRUE(waitUntil([&] { return scene->app->count(refusal) > refusals; }, 10s)) << scene->app->log();
    EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-password.png"));
    testing::endProcessTree(dialog);
  }
  // GNOME has no layer shell: without the Shell extension (not installed here) the indicator
  // stays a popup of a window of ours.
  EXPECT_TRUE(scene->app->logged("event=shell_extension_state state=missing")) << scene->app->log();
  EXPECT_FALSE(scene->app->logged("event=overlay_layer_surface shown=true")) << scene->app->log();
  // The undo's shortcut held 1.5 s runs the key sender on every repeat: it undoes once.
  {
    const std::size_t undos = scene->app->count("event=key_command key=undo phase=press");
    EXPECT_TRUE(gnome->key(42, true) && gnome->key(kLeftAlt, true) && gnome->key(57, true));
    std::this_thread::sleep_for(1500ms);
    gnome->key(57, false);
    gnome->key(kLeftAlt, false);
    gnome->key(42, false);
    EXPECT_TRUE(waitUntil([&] { return scene->app->count("event=key_command_repeat key=undo") > 0; }, 10s))
        << scene->app->log();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(scene->app->count("event=key_command key=undo phase=press"), undos + 1) << scene->app->log();
  }
  EXPECT_TRUE(scene->key("--undo", "press"));
  EXPECT_TRUE(scene->app->running());
  EXPECT_EQ(scene->app->stop(), 0);

  // In Japanese, Getting Started (not finished, so shown again) and the tiles name the custom
  // shortcut's key; then, Getting Started skipped, the tiles in English.
  const auto shoot = [&](const fs::path& path) { return gnome->screenshot(path); };
  for (const std::string language : {"ja", "en"}) {
    ASSERT_NO_THROW(scene->start(language == "ja" ? "ja_JP.UTF-8" : "en_US.UTF-8"));
    EXPECT_TRUE(waitUntil([&] { return programShows(scene->app->pid(), "Ctrl+Alt+K"); }, 20s)) << scene->app->log();
    EXPECT_FALSE(programShows(scene->app->pid(), "Right Ctrl"));
    if (language == "ja") {
      photographGettingStartedAndTiles(scene->app->pid(), language, shoot, "gnome");
    } else {
      EXPECT_TRUE(programShows(scene->app->pid(), "Needs a desktop key binding"));
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(gnome->screenshot(desktopShotFolder() / "gnome-key-tiles-en.png"));
    }
    EXPECT_EQ(scene->app->stop(), 0);
  }
}

// KivVoice's component in KDE's shortcut service, as System Settings › Shortcuts lists it.
std::optional<std::string> kdeShortcutComponent() {
  const auto components = testing::runCommand({"gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel",
                                               "--object-path", "/kglobalaccel", "--method",
                                               "org.kde.KGlobalAccel.allComponents"});
  for (std::size_t at = 0; (at = components.output.find("/component/", at)) != std::string::npos;) {
    const std::size_t end = components.output.find_first_of("'\",)", at);
    const std::string name = components.output.substr(at + 11, end - at - 11);
    at = end;
    if (name.find("kivvoice") != std::string::npos || name.find("KivVoice") != std::string::npos) return name;
  }
  return std::nullopt;
}

// Sets the keys of `action` of `component` as System Settings › Shortcuts does (Qt's key codes,
// modifiers included; none clears the key).
bool setKdeShortcut(const std::string& component, const std::string& action, std::optional<int> key) {
  return testing::runCommand({"gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel", "--object-path",
                              "/kglobalaccel", "--method", "org.kde.KGlobalAccel.setForeignShortcut",
                              "['" + component + "', '" + action + "', '', '']",
                              key ? "[" + std::to_string(*key) + "]" : "@ai []"})
             .status == 0;
}

// Every application's windows as a fresh AT-SPI client reads them, with the focused elements of
// those that say they are active. A separate process: walking another program's tree from this
// one can deadlock inside libatspi.
constexpr const char* kFocusScript = R"(
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
S = Atspi.StateType
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    a = desktop.get_child_at_index(i)
    if a is None: continue
    print('application', a.get_name(), 'pid', a.get_process_id())
    for j in range(a.get_child_count()):
        w = a.get_child_at_index(j)
        if w is None: continue
        active = w.get_state_set().contains(S.ACTIVE)
        print('  window', repr(w.get_name()), w.get_role_name(), 'active' if active else '')
        stack, seen = [w], 0
        while active and stack and seen < 3000:
            node = stack.pop(); seen += 1
            states = node.get_state_set()
            if states.contains(S.FOCUSED): print('    focused', node.get_role_name(), repr(node.get_name()))
            if node is w or states.contains(S.SHOWING):
                stack.extend(c for c in reversed([node.get_child_at_index(k) for k in range(node.get_child_count())]) if c)
)";

// What assistive technology takes as focused, from this test's own client (the program's code)
// and from a fresh one, for a failure to say whose element stood in the way.
std::string describeFocus(AtspiAccessibilityClient& client) {
  std::string text = "the focused element for this test's client: ";
  const auto focused = client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  if (focused && std::holds_alternative<AccessibilityElement>(*focused)) {
    const auto element = std::get<AccessibilityElement>(*focused);
    const auto role = client.copyAttribute(element, AccessibilityAttribute::role);
    text += "process " + std::to_string(client.processIdentifier(element).value_or(-1)) + ", role " +
            (role && std::holds_alternative<std::string>(*role) ? std::get<std::string>(*role) : "unreadable") + "\n";
  } else {
    text += "none\n";
  }
  return text + "as a fresh client reads it:\n" +
         testing::runCommand({"timeout", "30", "/usr/bin/python3", "-c", kFocusScript}).output;
}

// KDE Plasma's compositor as a new user meets it: the portal binds the program's keys to the keys
// it asks for by default, and that dictation key, pressed through KWin, goes down and up through
// the portal while the sentence plays. The windows name the key the desktop bound; a key cleared
// and set again in the desktop's shortcut service shows at once.
TEST(DictationOnKWin, AHoldThroughThePortalDictatesAndTheUndoKeyAnswers) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  KWinCompositor* kwin = nullptr;
  std::unique_ptr<RealDesktopScene> scene;
  ASSERT_NO_THROW(scene = kwinScene(kwin));
  std::printf("desktop start: kwin_wayland %lld ms\n", static_cast<long long>(kwin->startTime().count()));
  ASSERT_NO_THROW(scene->start());
  const auto bindingStarted = Clock::now();
  ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=global_shortcuts state=bound bound=3"); }, 60s))
      << scene->app->log();
  std::printf("desktop start: kde portal bound the keys %lld ms after the program's start\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - bindingStarted).count()));
  // The keys asked for by default, bound for a new user, and named so wherever a key is named:
  // Getting Started (open at this first start) and the key tiles.
  EXPECT_TRUE(scene->app->logged("event=global_shortcut id=dictation trigger=\"Ctrl+Alt+Space\"")) << scene->app->log();
  EXPECT_TRUE(scene->app->logged("event=global_shortcut id=conductor trigger=\"Ctrl+Alt+Shift+Space\""))
      << scene->app->log();
  EXPECT_TRUE(scene->app->logged("event=global_shortcut id=undo trigger=\"Alt+Shift+Space\"")) << scene->app->log();
  const pid_t program = scene->app->pid();
  EXPECT_TRUE(waitUntil([&] { return programShows(program, "hold Ctrl+Alt+Space and speak"); }, 20s));
  EXPECT_TRUE(programShows(program, "Ctrl+Alt+Shift+Space"));
  EXPECT_TRUE(programShows(program, "Shortcut ready (bound by the desktop)"));
  EXPECT_FALSE(programShows(program, "Right Ctrl"));
  EXPECT_TRUE(kwin->screenshot(desktopShotFolder() / "kwin-getting-started-en.png"));

  auto holdKey = [&] { return holdKWinDictationKey(*scene, *kwin); };

  const fs::path document = scene->session->folder() / "notes.txt";
  // The Qt test window: its field takes the text over the accessibility bus.
  {
    testing::TargetWindow window;
    ASSERT_TRUE(focusTestWindowField(*scene, window, "textEdit"));
    const std::size_t presses = scene->app->count("event=key_command key=dictation phase=press");
    const EditorRow row = dictateIntoEditor(*scene, window.pid(), holdKey);
    printRow("kwin", "qt-test-window", row);
    EXPECT_TRUE(row.arrived && row.once && row.undone) << row.text << "\n" << scene->app->log();
    EXPECT_GT(scene->app->count("event=key_command key=dictation phase=press"), presses);
    EXPECT_TRUE(scene->app->logged("event=key_command key=dictation phase=release")) << scene->app->log();
    // Once more to photograph: the text stays.
    holdKey();
    waitUntil([&] { return window.state("textEdit").text.find("w1000") != std::string::npos; }, 60s);
    EXPECT_TRUE(kwin->screenshot(desktopShotFolder() / "kwin-qt-window.png"));
  }
  // KWin has the layer shell: the indicator shows above every window there.
  EXPECT_TRUE(scene->app->logged("event=overlay_layer_shell available=true")) << scene->app->log();
  EXPECT_TRUE(scene->app->logged("event=overlay_layer_surface shown=true")) << scene->app->log();
  if (fs::exists("/usr/bin/kwrite")) {
    auto kwrite = scene->openEditor("kwrite", "/usr/bin/kwrite",
                                    {"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}, document,
                                    [&](const Program&) {
                                      // While KWrite still runs: ended, it would show nothing.
                                      kwin->screenshot(desktopShotFolder() / "kwin-kwrite-without-focus.png");
                                      std::printf("KWin's windows:\n%s%s", kwin->windows().c_str(),
                                                  describeFocus(*scene->accessibility).c_str());
                                    });
    ASSERT_TRUE(kwrite) << "KWrite never showed a focused text";
    // KWrite offers no accessible write: the text goes in by the guarded paste, KWin's fake input
    // typing Ctrl+V while the clipboard holds the text. A paste is never read back, so the undo
    // key answers with its refusal rather than taking anything out.
    const std::size_t releases = scene->app->count("event=key_command key=dictation phase=release");
    const std::size_t undoAnswers = scene->app->count("Exact undo");
    const EditorRow row = dictateIntoEditor(*scene, kwrite->pid(), holdKey);
    printRow("kwin", "kwrite", row);
    EXPECT_GT(scene->app->count("event=key_command key=dictation phase=release"), releases) << scene->app->log();
    EXPECT_TRUE(row.arrived && row.once) << row.text << "\n" << scene->app->log();
    EXPECT_EQ(row.route, "paste") << scene->app->log();
    EXPECT_TRUE(waitUntil([&] { return scene->app->count("Exact undo") > undoAnswers; }, 10s)) << scene->app->log();
    EXPECT_TRUE(scene->app->logged("Compatibility paste keystroke=command_v")) << scene->app->log();
    // The user's clipboard (empty here) is back once the paste is done: a Ctrl+V of the user's
    // own pastes nothing more.
    EXPECT_TRUE(kwin->keys({"+29", "+47", "-47", "-29"}));
    std::this_thread::sleep_for(1s);
    const std::string after = focusedTextOf(*scene->accessibility, kwrite->pid()).value_or("");
    EXPECT_EQ(after.find("w1000"), after.rfind("w1000")) << after;
    EXPECT_TRUE(kwin->screenshot(desktopShotFolder() / "kwin-kwrite.png"));
    kwrite->stop();
  }
  // The user takes the dictation's key away in the desktop's shortcut settings: the tile says the
  // key is not set and where to set one; a key set there makes it ready again, and works.
  const auto component = kdeShortcutComponent();
  ASSERT_TRUE(component) << "no KivVoice component in kglobalaccel";
  ASSERT_TRUE(setKdeShortcut(*component, "dictation", std::nullopt));
  EXPECT_TRUE(waitUntil([&] { return programShows(program, "Key not set"); }, 20s)) << scene->app->log();
  EXPECT_TRUE(kwin->screenshot(desktopShotFolder() / "kwin-key-not-set.png"));
  constexpr int kCtrlAltK = 0x04000000 | 0x08000000 | 0x4b;
  ASSERT_TRUE(setKdeShortcut(*component, "dictation", kCtrlAltK));
  EXPECT_TRUE(waitUntil([&] { return !programShows(program, "Key not set") && programShows(program, "Ctrl+Alt+K"); },
                        20s))
      << scene->app->log();
  // A short tap (no auto-repeat): one press and one release reach the keys, not the portal
  // back-end's copies beside the portal's own.
  const std::size_t presses = scene->app->count("event=key_command key=dictation phase=press");
  const std::size_t releases = scene->app->count("event=key_command key=dictation phase=release");
  EXPECT_TRUE(kwin->keys({"+29", "+56", "+37", "s300", "-37", "-56", "-29"}));
  EXPECT_TRUE(waitUntil(
      [&] { return scene->app->count("event=key_command key=dictation phase=release") > releases; }, 10s))
      << scene->app->log();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(scene->app->count("event=key_command key=dictation phase=press"), presses + 1) << scene->app->log();
  EXPECT_EQ(scene->app->count("event=key_command key=dictation phase=release"), releases + 1) << scene->app->log();

  // A held undo key undoes once, and every key came once: the portal back-end's own copies of
  // the signals are not taken.
  const std::size_t undos = scene->app->count("event=key_command key=undo phase=press");
  EXPECT_TRUE(kwin->keys({"+56", "+42", "+57", "s1500", "-57", "-42", "-56"}));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(scene->app->count("event=key_command key=undo phase=press"), undos + 1) << scene->app->log();
  EXPECT_TRUE(scene->key("--undo", "press"));
  EXPECT_TRUE(scene->app->running());
  EXPECT_EQ(scene->app->stop(), 0);

  // In Japanese, Getting Started (not finished, so shown again) and the tiles name the desktop's
  // keys too; then, Getting Started skipped, the tiles in English.
  const auto shoot = [&](const fs::path& path) { return kwin->screenshot(path); };
  for (const std::string language : {"ja", "en"}) {
    ASSERT_NO_THROW(scene->start(language == "ja" ? "ja_JP.UTF-8" : "en_US.UTF-8"));
    EXPECT_TRUE(waitUntil([&] { return scene->app->logged("event=global_shortcuts state=bound bound=3"); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return programShows(scene->app->pid(), "Ctrl+Alt+K"); }, 20s)) << scene->app->log();
    EXPECT_TRUE(programShows(scene->app->pid(), "Ctrl+Alt+Shift+Space"));
    EXPECT_FALSE(programShows(scene->app->pid(), "Right Ctrl"));
    if (language == "ja") {
      photographGettingStartedAndTiles(scene->app->pid(), language, shoot, "kwin");
    } else {
      EXPECT_TRUE(programShows(scene->app->pid(), "Shortcut ready (bound by the desktop)"));
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(kwin->screenshot(desktopShotFolder() / "kwin-key-tiles-en.png"));
    }
    EXPECT_EQ(scene->app->stop(), 0);
  }
}

// A user whose Ctrl+Alt+Space already belongs to another action (KWin's tile editor, set as
// System Settings sets a key) and whose KivVoice is new: the portal still describes the key it
// asked for, but KDE's shortcut service gave the dictation none. The tiles say the key is not
// set and where to set one, in Japanese and in English; the Conductor's key, free, is ready.
TEST(DictationOnKWin, ADefaultKeyHeldByAnotherActionIsNotSetAndSaysWhereToSetOne) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  KWinCompositor* kwin = nullptr;
  std::unique_ptr<RealDesktopScene> scene;
  ASSERT_NO_THROW(scene = kwinScene(kwin));
  constexpr int kCtrlAltSpace = 0x04000000 | 0x08000000 | 0x20;
  ASSERT_TRUE(setKdeShortcut("kwin", "Edit Tiles", kCtrlAltSpace));
  const auto shoot = [&](const fs::path& path) { return kwin->screenshot(path); };
  for (const std::string language : {"ja", "en"}) {
    ASSERT_NO_THROW(scene->start(language == "ja" ? "ja_JP.UTF-8" : "en_US.UTF-8"));
    const pid_t program = scene->app->pid();
    ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=global_shortcuts state=bound bound=3"); }, 60s))
        << scene->app->log();
    // What the shortcut service holds. The portal describes the dictation's key as the one asked
    // for or as none, depending on which answer of the service reached it first: "" and
    // "Ctrl+Alt+Space" both came in runs here.
    std::printf("kwin key taken (%s): the portal described the dictation's key as %s\n", language.c_str(),
                scene->app->logged("id=dictation trigger=\"Ctrl+Alt+Space\"") ? "Ctrl+Alt+Space" : "none");
    EXPECT_TRUE(scene->app->logged("id=dictation keys=0")) << scene->app->log();
    EXPECT_TRUE(scene->app->logged("id=conductor keys=1")) << scene->app->log();
    const std::string notSet = language == "ja" ? "\u30AD\u30FC\u672A\u8A2D\u5B9A\uFF1A\u30B7\u30B9\u30C6\u30E0\u8A2D\u5B9A"
                                                : "Key not set: System Settings \u2192 Shortcuts \u2192 KivVoice";
    EXPECT_TRUE(waitUntil([&] { return programShows(program, notSet); }, 20s)) << scene->app->log();
    EXPECT_FALSE(programShows(program, "hold Ctrl+Alt+Space"));
    EXPECT_TRUE(programShows(program, "Ctrl+Alt+Shift+Space"));
    // Getting Started, open at the first start, then the tiles once it is skipped.
    if (language == "ja") {
      photographGettingStartedAndTiles(program, language, shoot, "kwin-key-taken");
      EXPECT_TRUE(programShows(program, notSet));
    } else {
      EXPECT_TRUE(kwin->screenshot(desktopShotFolder() / "kwin-key-taken-key-tiles-en.png"));
    }
    // The key still belongs to the tile editor.
    EXPECT_EQ(scene->app->count("event=key_command key=dictation phase=press"), 0u);
    EXPECT_EQ(scene->app->stop(), 0);
  }
}

}  // namespace
}  // namespace kiv
