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

TEST(DictationIntoTerminalsOnKWin, KonsoleTakesAHeldDictationThroughItsOwnPasteKey) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (::access(kKonsole, X_OK) != 0) GTEST_SKIP() << "konsole is not installed (scripts/setup.sh installs it)";
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";
  KWinCompositor* kwin = nullptr;
  std::unique_ptr<RealDesktopScene> scene;
  ASSERT_NO_THROW(scene = kwinScene(kwin));
  ASSERT_NO_THROW(scene->start());
  ASSERT_TRUE(waitUntil([&] { return scene->app->logged("event=global_shortcuts state=bound bound=3"); }, 60s))
      << scene->app->log();

  // The terminal's program takes every byte as it comes (no line editing), so what arrived is in
  // the file at once; a Ctrl+V would arrive as the byte 0x16.
  const fs::path received = scene->session->folder() / "terminal.txt";
  writeFile(received, "");
  Program konsole(kKonsole, {"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"},
                  scene->session->folder() / "konsole.log",
                  {"--separate", "--hide-menubar", "-e", "sh", "-c", "stty -icanon; exec cat > '" + received.string() + "'"});
  ASSERT_TRUE(waitUntil([&] { return accessibleFocusIn(*scene->accessibility, konsole.pid()); }, 60s))
      << "Konsole never showed its focus\n" << konsole.log();
  std::this_thread::sleep_for(1s);

  const auto copy = kiv::testing::browserLikeCopy();
  std::unique_ptr<kiv::testing::ClipboardOwner> owner;
  ASSERT_NO_THROW(owner = std::make_unique<kiv::testing::ClipboardOwner>("wayland", copy, scene->session->folder()));

  auto holdKey = [&] { return holdKWinDictationKey(*scene, *kwin); };
  const std::size_t undoAnswers = scene->app->count("Exact undo");
  const auto released = holdKey();
  const bool arrived = waitUntil([&] { return readFile(received).find("w1000") != std::string::npos; }, 60s);
  const double releaseToTextMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
  // Whatever else was on its way has arrived.
  std::this_thread::sleep_for(2s);
  const std::string text = readFile(received);
  // The program's own figure counts from the release it took; the test's from its key program's end.
  const std::string programMs = scene->app->lastStage("release_to_inserted");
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

}  // namespace
}  // namespace kiv
