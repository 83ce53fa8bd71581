// The accessibility bus going away under a running program and a new one coming up, on a real
// desktop (DictationScene.h): the at-spi bus launcher and its daemon are ended and started
// again, as a session does after the bus crashed; or the session bus itself is restarted.
#include <gtest/gtest.h>

#include <string>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationSceneTest.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::TargetWindow;

const std::string kSentence = "The quick brown fox jumps over the lazy dog.";

class AccessibilityBusComesBackTest : public DictationSceneTest<> {
 protected:
  // This process's own accessibility client stays on the bus that went away, so the field is
  // focused and checked through the window itself.
  void focusWithoutAccessibility(const std::string& field, const std::string& text, int caret) {
    TargetWindow& window = *scene->window;
    ASSERT_TRUE(waitUntil(
        [&] {
          window.focus(field);
          return scene->keyboard->focusedProcess() == window.pid() && window.state(field).focused;
        },
        20s));
    window.setText(field, text);
    window.select(field, caret, 0);
    std::this_thread::sleep_for(1s);
  }

};

// The AT-SPI library connects once per process and cannot follow a new bus. Until KivVoice
// starts again it sees no field at all, not even a password field: it writes nothing blindly
// (the result waits, ready), says why, and after a restart inserts directly again.
TEST_F(AccessibilityBusComesBackTest, NothingIsPastedBlindlyTheUserIsToldWhyAndARestartInsertsAgain) {
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  ASSERT_EQ(scene->dictateInto("textEdit", "Notes:  end", kSentence), "Notes: w1000 end") << app->log();

  scene->session->stopAccessibilityBus();
  std::this_thread::sleep_for(1s);
  ASSERT_NO_THROW(scene->session->startAccessibilityBus());
  // The desktop keeps accessibility on across the bus's restart.
  ASSERT_TRUE(scene->accessibility->requestTrust());
  // Applications register on the bus that is there when they start.
  scene->window.reset();
  ASSERT_NO_THROW(scene->window = std::make_unique<TargetWindow>(true));

  for (const char* field : {"password", "textEdit"}) {
    SCOPED_TRACE(field);
    const std::size_t recognized = app->count("classification=success");
    focusWithoutAccessibility(field, "", 0);
    scene->dictate(kSentence);
    ASSERT_TRUE(waitUntil([&] { return app->count("classification=success") > recognized; }, 90s)) << app->log();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(scene->window->state(field).text, "") << app->log();
  }
  // The reason is shown with the result that waits (this process's own accessibility client is
  // on the old bus too, so the screen is kept for people to read).
  EXPECT_TRUE(app->logged("Post-capture target unavailable reason=accessibility_permission")) << app->log();
  // The main window, whose prompt for the waiting result is to reopen KivVoice.
  saveRaisedWindow(app->pid(), "KivVoice", fs::path(KIV_SCREENSHOT_DIR) / "accessibility-bus-lost.png");
  EXPECT_EQ(app->count("event=accessibility_bus_lost"), 1u) << app->log();
  EXPECT_EQ(app->count("Compatibility paste"), 0u) << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);

  // Started again, the program is on the new bus.
  ASSERT_NO_THROW(scene->start());
  app = scene->app.get();
  focusWithoutAccessibility("textEdit", "Notes:  end", 7);
  EXPECT_EQ(scene->dictateInto("textEdit", "Notes:  end", kSentence), "Notes: w1000 end") << app->log();
  EXPECT_TRUE(app->logged("Captured verified direct Accessibility target")) << app->log();
  EXPECT_EQ(app->stop(), 0);
}

// The session bus going away (and the accessibility bus with it, whose launcher lives there)
// and a new one starting: the program keeps running and keeps its dictations, and writes
// nothing blindly while it cannot see the fields.
TEST_F(AccessibilityBusComesBackTest, WhenTheSessionBusRestartsTheProgramLivesAndPastesNothingBlindly) {
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  ASSERT_EQ(scene->dictateInto("textEdit", "Notes:  end", kSentence), "Notes: w1000 end") << app->log();

  ASSERT_NO_THROW(scene->session->restartSessionBus());
  ASSERT_TRUE(scene->accessibility->requestTrust());
  scene->window.reset();
  ASSERT_NO_THROW(scene->window = std::make_unique<TargetWindow>(true));
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(app->running()) << app->log();

  const std::size_t recognized = app->count("classification=success");
  focusWithoutAccessibility("password", "", 0);
  scene->dictate(kSentence);
  ASSERT_TRUE(waitUntil([&] { return app->count("classification=success") > recognized; }, 90s)) << app->log();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(scene->window->state("password").text, "") << app->log();
  EXPECT_EQ(app->count("Compatibility paste"), 0u) << app->log();
  EXPECT_TRUE(app->running()) << app->log();
  EXPECT_EQ(app->stop(), 0);
}

}  // namespace
}  // namespace kiv
