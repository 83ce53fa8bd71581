// Dictation into a terminal on KDE Plasma's compositor, started headless for the test: Konsole
// shows assistive technology a terminal with no editable text, so the text goes in by the
// guarded paste, with the key Konsole pastes with (Ctrl+Shift+V; its Ctrl+V is a control byte
// for the program in it). KWin tells the program which window is active, and of which program,
// so the paste is pinned to Konsole's window while it keeps the keyboard. What the terminal
// received is read from the file its `cat` writes. The clipboard held a copy as a browser leaves
// it (kiv_clipboard_owner: markup, text, an image, and a SAVE_TARGETS it never answers): it comes
// back whole after the paste, and its SAVE_TARGETS is never asked for.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/RealDesktopScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/FirefoxTestProfile.h"
#include "testsupport/ClipboardOwner.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::KWinCompositor;

constexpr const char* kKonsole = "/usr/bin/konsole";

// Whether the accessible focus is in the process `pid`.
bool accessibleFocusIn(AtspiAccessibilityClient& client, pid_t pid) {
  const auto focused = client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  return focused && std::holds_alternative<AccessibilityElement>(*focused) &&
         client.processIdentifier(std::get<AccessibilityElement>(*focused)) == pid;
}

// KWin with the program running and its keys bound; none (and a failure) when it did not come up.
std::unique_ptr<RealDesktopScene> startedKWinScene(KWinCompositor*& kwin) {
  std::unique_ptr<RealDesktopScene> scene;
  EXPECT_NO_THROW(scene = kwinScene(kwin));
  if (!scene) return nullptr;
  EXPECT_NO_THROW(scene->start());
  if (!scene->app) return nullptr;
  if (!waitUntil([&] { return scene->app->logged("event=global_shortcuts state=bound bound=3"); }, 60s)) {
    ADD_FAILURE() << scene->app->log();
    return nullptr;
  }
  return scene;
}

// Konsole with the keyboard, its program taking every byte as it comes (no line editing) into
// `received`, so what arrived is in the file at once; a Ctrl+V would arrive as the byte 0x16.
std::unique_ptr<Program> startKonsole(RealDesktopScene& scene, const fs::path& received) {
  writeFile(received, "");
  auto konsole = std::make_unique<Program>(
      kKonsole, std::vector<std::string>{"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"},
      scene.session->folder() / "konsole.log",
      std::vector<std::string>{"--separate", "--hide-menubar", "-e", "sh", "-c",
                               "stty -icanon; exec cat > '" + received.string() + "'"});
  if (!waitUntil([&] { return accessibleFocusIn(*scene.accessibility, konsole->pid()); }, 60s)) {
    ADD_FAILURE() << "Konsole never showed its focus\n" << konsole->log();
    return nullptr;
  }
  std::this_thread::sleep_for(1s);
  return konsole;
}

struct Dictated {
  bool arrived = false;
  std::string text;
  double releaseToTextMs = 0;
  // The program's own figure counts from the release it took; the test's from its key program's end.
  std::string programMs;
};

// Holds the dictation key while the sentence plays and waits for the text in `received`.
Dictated dictateInto(RealDesktopScene& scene, const KWinCompositor& kwin, const fs::path& received) {
  Dictated result;
  const auto released = holdKWinDictationKey(scene, kwin);
  result.arrived = waitUntil([&] { return readFile(received).find("w1000") != std::string::npos; }, 60s);
  result.releaseToTextMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
  // Whatever else was on its way has arrived, and the user's clipboard is back (1.2 s after the keys).
  std::this_thread::sleep_for(2s);
  result.text = readFile(received);
  result.programMs = scene.app->lastStage("release_to_inserted");
  return result;
}

TEST(DictationIntoTerminalsOnKWin, KonsoleTakesAHeldDictationThroughItsOwnPasteKey) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (::access(kKonsole, X_OK) != 0) GTEST_SKIP() << "konsole is not installed (scripts/setup.sh installs it)";
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  KWinCompositor* kwin = nullptr;
  auto scene = startedKWinScene(kwin);
  ASSERT_TRUE(scene);
  const fs::path received = scene->session->folder() / "terminal.txt";
  auto konsole = startKonsole(*scene, received);
  ASSERT_TRUE(konsole);

  const auto copy = kiv::testing::browserLikeCopy();
  std::unique_ptr<kiv::testing::ClipboardOwner> owner;
  ASSERT_NO_THROW(owner = std::make_unique<kiv::testing::ClipboardOwner>("wayland", copy, scene->session->folder()));

  const std::size_t undoAnswers = scene->app->count("Exact undo");
  const auto [arrived, text, releaseToTextMs, programMs] = dictateInto(*scene, *kwin, received);
  std::printf("desktop matrix: kwin konsole arrived=%s once=%s release_to_text_ms=%.0f program_release_to_inserted_ms=%s\n",
              arrived ? "yes" : "no", text.find("w1000") == text.rfind("w1000") ? "yes" : "no", releaseToTextMs,
              programMs.c_str());
  EXPECT_TRUE(arrived) << text << "\n" << scene->app->log();
  EXPECT_EQ(text.find("w1000"), text.rfind("w1000")) << text;
  // Pasted with Konsole's own key: no control byte reached the terminal's program.
  EXPECT_EQ(text.find('\x16'), std::string::npos) << text;
  EXPECT_TRUE(scene->app->logged("Compatibility paste keystroke=command_shift_v")) << scene->app->log();
  EXPECT_TRUE(scene->app->logged("Submitted one frontmost-target-verified compatibility insertion event"))
      << scene->app->log();
  EXPECT_FALSE(scene->app->logged("reason=focused_target_changed")) << scene->app->log();
  // The user's copy, put back 1.2 s after the keys (2 s have passed since the text arrived).
  EXPECT_NE(owner->log().find("lost"), std::string::npos) << owner->log();
  for (const auto& [type, data] : copy) {
    if (!data) continue;
    EXPECT_TRUE(kiv::testing::readClipboard("wayland", type) == *data) << data->size() << " bytes differ: " << type;
  }
  EXPECT_FALSE(owner->asked("SAVE_TARGETS")) << owner->log();
  // A paste is never read back: the undo key says it can no longer undo it, and takes nothing.
  EXPECT_TRUE(scene->key("--undo", "press"));
  EXPECT_TRUE(waitUntil([&] { return scene->app->count("Exact undo") > undoAnswers; }, 10s)) << scene->app->log();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(readFile(received), text);
  EXPECT_TRUE(kwin->screenshot(desktopShotFolder() / "kwin-konsole.png"));
  EXPECT_TRUE(scene->app->running());
  EXPECT_EQ(scene->app->stop(), 0);
}

// By hand (a browser each, too heavy for every run): the page's whole content copied in a real
// browser with Ctrl+A and Ctrl+C comes back after a dictation that pastes into Konsole. Prints
// the types with their sizes before and after, and the program's release_to_inserted.
void aBrowsersCopySurvivesADictation(const char* name, const fs::path& browser, std::vector<std::string> environment,
                                     std::vector<std::string> arguments) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (::access(kKonsole, X_OK) != 0 || ::access(browser.c_str(), X_OK) != 0) GTEST_SKIP() << "not installed";
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  KWinCompositor* kwin = nullptr;
  auto scene = startedKWinScene(kwin);
  ASSERT_TRUE(scene);
  const fs::path page = scene->session->folder() / "page.html";
  writeFile(page, "<!doctype html><meta charset=utf-8><title>Copy</title><h1>A page to copy</h1>"
                  "<p>Some <b>bold</b> and <i>slanted</i> words, ½ of them — here.</p><ul><li>one<li>two</ul>");
  arguments.push_back("file://" + page.string());
  // The terminal first; the browser then takes the keyboard, as the user's click would.
  const fs::path received = scene->session->folder() / "terminal.txt";
  auto konsole = startKonsole(*scene, received);
  ASSERT_TRUE(konsole);
  Program browserProgram(browser, std::move(environment), scene->session->folder() / "browser.log", arguments);
  ASSERT_TRUE(waitUntil([&] { return accessibleFocusIn(*scene->accessibility, browserProgram.pid()); }, 120s))
      << browserProgram.log();
  std::this_thread::sleep_for(3s);
  // Ctrl+A, Ctrl+C on the page.
  ASSERT_TRUE(kwin->finishKeys(kwin->startKeys({"+29", "+30", "-30", "+46", "-46", "-29"})));
  std::this_thread::sleep_for(1s);
  const auto before = kiv::testing::readWholeClipboard("wayland");
  const auto types = kiv::testing::clipboardTypes("wayland");
  ASSERT_FALSE(before.empty()) << browserProgram.log();

  // Back to the terminal.
  ASSERT_TRUE(kwin->activate(konsole->pid())) << kwin->windows();
  std::this_thread::sleep_for(2s);
  const auto dictated = dictateInto(*scene, *kwin, received);
  std::this_thread::sleep_for(3s);
  const auto after = kiv::testing::readWholeClipboard("wayland");
  std::printf("clipboard kept: kwin %s offered=%s arrived=%s program_release_to_inserted_ms=%s\n  before: %s\n  after: %s\n",
              name, kiv::testing::joined(types).c_str(), dictated.arrived ? "yes" : "no", dictated.programMs.c_str(),
              kiv::testing::describeClipboard(before).c_str(), kiv::testing::describeClipboard(after).c_str());
  EXPECT_TRUE(dictated.arrived) << scene->app->log();
  for (const auto& [type, data] : before) {
    if (!data) continue;
    const auto again = std::ranges::find(after, type, [](const auto& entry) { return entry.first; });
    EXPECT_TRUE(again != after.end() && again->second == data) << type;
  }
}

TEST(DictationIntoTerminalsOnKWin, DISABLED_AFirefoxCopySurvivesADictation) {
  const fs::path profile = fs::temp_directory_path() / ("kiv-firefox-profile-" + std::to_string(::getpid()));
  fs::create_directories(profile);
  writeFile(profile / "user.js", firefoxTestPreferences);
  aBrowsersCopySurvivesADictation("firefox_esr", "/usr/bin/firefox-esr", {"MOZ_ENABLE_WAYLAND=1", "GNOME_ACCESSIBILITY=1"},
                                  {"--no-remote", "--new-instance", "--profile", profile.string()});
  fs::remove_all(profile);
}

TEST(DictationIntoTerminalsOnKWin, DISABLED_AChromiumCopySurvivesADictation) {
  const fs::path profile = fs::temp_directory_path() / ("kiv-chromium-profile-" + std::to_string(::getpid()));
  aBrowsersCopySurvivesADictation(
      "chromium", "/usr/bin/chromium", {},
      {"--force-renderer-accessibility", "--no-sandbox", "--user-data-dir=" + profile.string(), "--no-first-run",
       "--no-default-browser-check", "--disable-gpu", "--password-store=basic", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--ozone-platform=wayland"});
  fs::remove_all(profile);
}

}  // namespace
}  // namespace kiv
