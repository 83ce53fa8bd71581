// The two pictures of the user's guide, taken from the real program on a private desktop as a
// new user sees it (the scene is in DictationScene.h): the main window once the program is
// ready, and the overlay that floats above the field while the push-to-talk key is held and
// speech plays into the microphone. scripts/screenshots.sh copies them into docs/images/.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

// After gtest: Xlib defines None and Bool. The pictures first: Qt's headers come before Xlib's.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "testsupport/ScopedEnvironment.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

TEST(GuidePicturesOnDesktopTest, TheMainWindowWhenReadyAndTheOverlayWhileListening) {
  if (AtspiAccessibilityClient::connectedSessionBus()) {
    GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
  }
  std::unique_ptr<DictationScene> scene;
  ASSERT_NO_THROW(scene = std::make_unique<DictationScene>());
  // As a user who went through Getting Started once, with an English desktop (the program's
  // Linux wording comes from its English table).
  JsonFilePreferencesStore(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice")
      .set("voice.onboarding.completed.v1", true);
  testing::ScopedEnvironment language;
  language.set("LANG", "en_US.UTF-8");
  language.set("LC_ALL", std::nullopt);
  language.set("LC_MESSAGES", std::nullopt);
  ASSERT_NO_THROW(scene->start());
  Program* app = scene->app.get();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const fs::path folder = KIV_SCREENSHOT_DIR;

  const Window mainWindow = topLevelWindow(display, app->pid(), "KivVoice");
  ASSERT_NE(mainWindow, 0u) << app->log();
  // Its cards settle once the controller has read the model, the keys and the route.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(saveWindow(mainWindow, folder / "guide-main-window.png"));

  // The editor being dictated into fills the top of the screen, where the overlay floats.
  std::optional<ShownWindow> target;
  for (const auto& shown : shownWindows(display, scene->window->pid()))
    if (shown.title == "KivVoice target") target = shown;
  ASSERT_TRUE(target.has_value());
  const int targetX = 640 - 280, targetY = 0, targetWidth = 560, targetHeight = 300;
  XMoveResizeWindow(display, target->window, targetX, targetY, targetWidth, targetHeight);
  XRaiseWindow(display, target->window);
  XFlush(display);
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes for Monday: ", 18));
  const fs::path speech = scene->pulse->speak("The quick brown fox jumps over the lazy dog.");
  scene->keyboard->down(XK_Control_R);
  std::thread playing([&] { scene->pulse->play(speech); });
  const auto overlay = [&]() -> std::optional<ShownWindow> {
    for (const auto& shown : shownWindows(display, app->pid()))
      if (shown.overrideRedirect && shown.width > 0) return shown;
    return std::nullopt;
  };
  const bool shown = waitUntil([&] { return overlay().has_value(); }, 10s);
  // The panel slides in and its level meter follows the voice.
  std::this_thread::sleep_for(1200ms);
  std::optional<ShownWindow> panel = overlay();
  bool saved = false;
  if (shown && panel) {
    // The editor with the panel over it.
    const Screen* screen = DefaultScreenOfDisplay(display);
    const int x = std::max(0, std::min(panel->x, targetX));
    const int y = std::max(0, std::min(panel->y, targetY));
    const int right = std::min(WidthOfScreen(screen), std::max(panel->x + panel->width, targetX + targetWidth));
    const int bottom = std::min(HeightOfScreen(screen), std::max(panel->y + panel->height, targetY + targetHeight));
    saved = saveArea(DefaultRootWindow(display), x, y, right - x, bottom - y, folder / "guide-overlay-dictation.png");
  }
  playing.join();
  scene->keyboard->up(XK_Control_R);
  EXPECT_TRUE(shown) << "no overlay while the key was held\n" << app->log();
  EXPECT_TRUE(saved);
  // The dictation ends as usual: the text arrives, so the picture was of a working session.
  EXPECT_TRUE(waitUntil([&] { return scene->window->state("textEdit").text != "Notes for Monday: "; }, 90s))
      << app->log();
  XCloseDisplay(display);
  EXPECT_EQ(app->stop(), 0);
}

}  // namespace
}  // namespace kiv
