// The undo key's answer after a paste, on KWin's layer-shell overlay: KWrite takes the text only
// by the guarded paste, which is never read back, so the undo key answers with its refusal and
// the overlay must show that answer. Two copies of the program: the one the desktop entry names
// (KWin grants it the paste keystroke, the text arrives) and one started by hand from another
// folder (KWin refuses it the keystroke; the result stays ready and the overlay says why). The
// overlay is a layer surface drawn by the program, not a window assistive technology reads: its
// answer is read in KWin's screenshots, where the overlay's rectangle must change when the undo
// key is pressed after the overlay went away.
#include <gtest/gtest.h>

#include <QImage>

// After gtest and Qt: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/KWinProgramScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/WaylandDictationScene.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::KWinCompositor;
using kiv::testing::PulseAudioTestServer;

// Where the program last put the overlay's layer surface, from its log.
std::optional<QRect> overlayFrame(const Program& app) {
  const std::string log = app.log();
  const auto at = log.rfind("event=overlay_layer_frame ");
  if (at == std::string::npos) return std::nullopt;
  int left = 0, top = 0, width = 0, height = 0;
  if (std::sscanf(log.c_str() + at, "event=overlay_layer_frame left=%d top=%d width=%d height=%d", &left, &top,
                  &width, &height) != 4)
    return std::nullopt;
  return QRect(left, top, width, height);
}

// The share of `frame`'s pixels that differ between two screenshots.
double changedShare(const fs::path& before, const fs::path& after, const QRect& frame) {
  const QImage a(QString::fromStdString(before.string()));
  const QImage b(QString::fromStdString(after.string()));
  if (a.isNull() || a.size() != b.size()) return 0;
  const QRect inside = frame.intersected(a.rect());
  std::size_t changed = 0, all = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x, ++all)
      if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
  return all ? double(changed) / double(all) : 0;
}

// Evdev key codes.
constexpr const char* kCtrlDown = "+29";
constexpr const char* kAltDown = "+56";

TEST(UndoAnswerOnKWin, AfterAPasteTheUndoKeysAnswerShowsOnTheOverlayGrantedOrNot) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  if (!fs::exists("/usr/bin/kwrite")) GTEST_SKIP() << "KWrite is not installed";
  if (AtspiAccessibilityClient::connectedSessionBus()) GTEST_SKIP() << "run each test in a process of its own";

  KWinProgramScene scene;
  // The installed copy, which the desktop entry names, and a copy unpacked elsewhere.
  const fs::path installed = scene.programCopy("installed");
  const fs::path byHand = scene.programCopy("unpacked");
  writeFile(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "com.kivvoice.app.desktop",
            "[Desktop Entry]\nType=Application\nName=KivVoice\nExec=" + fs::canonical(installed).string() +
                "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
  ASSERT_NO_THROW(scene.startKWin());
  KWinCompositor* kwin = scene.kwin.get();
  AtspiAccessibilityClient& accessibility = *scene.accessibility;
  PulseAudioTestServer pulse;

  for (const bool granted : {true, false}) {
    SCOPED_TRACE(granted ? "installed copy" : "copy started by hand");
    const std::string name = granted ? "granted" : "not-granted";
    Program app(granted ? installed : byHand, {"PULSE_SERVER=" + pulse.serverAddress()},
                scene.session.folder() / ("kivvoice-" + name + ".log"));
    ASSERT_TRUE(waitUntil([&] { return app.logged("event=main_window_presented"); }, 60s)) << app.log();
    ASSERT_TRUE(waitUntil([&] { return app.logged("event=global_shortcuts state=bound bound=3"); }, 60s)) << app.log();
    ASSERT_TRUE(waitUntil([&] { return app.logged("model_verified model=small-q5-1-multilingual"); }, 60s));

    const fs::path document = scene.session.folder() / ("notes-" + name + ".txt");
    writeFile(document, "");
    Program kwrite("/usr/bin/kwrite", {"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"},
                   scene.session.folder() / ("kwrite-" + name + ".log"), {document.string()});
    if (!waitUntil([&] { return focusedTextOf(accessibility, kwrite.pid()).has_value(); }, 60s)) {
      kwin->screenshot(KWinProgramScene::screenshots() / ("kwin-undo-" + name + "-kwrite-without-focus.png"));
      FAIL() << "KWrite never showed a focused text\n" << kwrite.log();
    }
    std::this_thread::sleep_for(1s);

    // Ctrl+Alt+Space held while the sentence plays, as the portal bound it.
    const fs::path wav = pulse.speak("The quick brown fox jumps over the lazy dog.");
    const auto hold = std::chrono::duration_cast<std::chrono::milliseconds>(900ms + WaylandDictationScene::wavDuration(wav));
    const pid_t typing = kwin->startKeys({kCtrlDown, kAltDown, "+57", "s" + std::to_string(hold.count()), "-57", "-56", "-29"});
    std::this_thread::sleep_for(600ms);
    pulse.play(wav);
    ASSERT_TRUE(kwin->finishKeys(typing));
    if (granted) {
      EXPECT_TRUE(waitUntil(
          [&] { return focusedTextOf(accessibility, kwrite.pid()).value_or("").find("w1000") != std::string::npos; },
          60s))
          << app.log();
      EXPECT_TRUE(app.logged("Compatibility paste keystroke=command_v")) << app.log();
    } else {
      EXPECT_TRUE(waitUntil([&] { return app.logged("reason=paste_keystroke_not_granted"); }, 60s)) << app.log();
    }
    // The insertion's own notice has gone (as long as its sentence takes to read, at least 1.4 s,
    // or 4 s for a result left ready).
    ASSERT_TRUE(waitUntil(
        [&] {
          return app.count("event=overlay_layer_surface shown=true") ==
                 app.count("event=overlay_layer_surface shown=false");
        },
        20s))
        << app.log();
    std::this_thread::sleep_for(500ms);
    const fs::path before = KWinProgramScene::screenshots() / ("kwin-undo-" + name + "-before.png");
    ASSERT_TRUE(kwin->screenshot(before));

    // Alt+Shift+Space, the undo key the portal bound.
    const std::size_t answers = app.count("Exact undo");
    const std::size_t shown = app.count("event=overlay_layer_surface shown=true");
    ASSERT_TRUE(kwin->keys({kAltDown, "+42", "+57", "s100", "-57", "-42", "-56"}));
    EXPECT_TRUE(waitUntil([&] { return app.count("Exact undo") > answers; }, 10s)) << app.log();
    EXPECT_TRUE(app.logged("Exact undo failed reason=no_safe_undo")) << app.log();
    EXPECT_TRUE(waitUntil([&] { return app.count("event=overlay_layer_surface shown=true") > shown; }, 5s))
        << app.log();
    // The entrance takes a moment; the answer stays at least 1.4 s.
    std::this_thread::sleep_for(500ms);
    const fs::path after = KWinProgramScene::screenshots() / ("kwin-undo-" + name + "-answer.png");
    ASSERT_TRUE(kwin->screenshot(after));
    const auto frame = overlayFrame(app);
    ASSERT_TRUE(frame) << app.log();
    const double change = changedShare(before, after, *frame);
    std::printf("kwin undo answer %s: overlay %dx%d at %d,%d, %.0f%% of it changed\n", name.c_str(), frame->width(),
                frame->height(), frame->left(), frame->top(), change * 100);
    EXPECT_GT(change, 0.3) << "the undo key's answer did not show on the overlay\n" << app.log();
    // In KWrite the paste stays: a paste is never taken out.
    if (granted) {
      EXPECT_NE(focusedTextOf(accessibility, kwrite.pid()).value_or("").find("w1000"), std::string::npos);
    }
    kwrite.stop();
    EXPECT_EQ(app.stop(), 0);
  }
}

}  // namespace
}  // namespace kiv
