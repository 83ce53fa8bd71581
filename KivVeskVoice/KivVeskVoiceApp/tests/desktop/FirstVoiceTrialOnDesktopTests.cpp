// Getting Started's first-voice trial on a real desktop, as a new user meets it: the program on
// the private X server, Getting Started brought to its trial step, the push-to-talk key held
// through XTest while an espeak-ng sentence plays into the microphone. The test editor is a field
// of the program's own window, so the text must arrive through the window's own route, not the
// accessibility service. The test reads the program's window as a screen reader does (AT-SPI
// from this process) and saves a picture of the completed step.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <deque>
#include <memory>
#include <string>

// After gtest: Xlib defines None and Bool. The pictures first: Qt's headers come before Xlib's.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"

#include <X11/Xutil.h>

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

class FirstVoiceTrialOnDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(scene = std::make_unique<DictationScene>());
    ASSERT_NO_THROW(scene->start());
    app = scene->app.get();
    tree = std::make_unique<ProgramTree>(app->pid());
  }

  // Waits for a showing element of `role` named `name`.
  Element waitFor(AtspiRole role, const std::string& name) {
    Element found;
    waitUntil([&] { return (found = tree->find(role, name)) != nullptr; }, 30s);
    return found;
  }

  std::unique_ptr<DictationScene> scene;
  Program* app = nullptr;
  std::unique_ptr<ProgramTree> tree;
};

TEST_F(FirstVoiceTrialOnDesktopTest, TheDictatedSentenceLandsInTheTestEditorAndCompletesTheTrial) {
  // Getting Started opens by itself at the first launch; Next leads to the trial.
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(waitFor(ATSPI_ROLE_LABEL, "Step " + std::to_string(step) + " of 6")) << app->log();
    Element next = waitFor(ATSPI_ROLE_PUSH_BUTTON, "Next");
    ASSERT_TRUE(next) << "no Next at step " << step << "\n" << app->log();
    ASSERT_TRUE(ProgramTree::press(next.get()));
  }
  ASSERT_TRUE(waitFor(ATSPI_ROLE_LABEL, "Step 5 of 6")) << app->log();
  // The program's own bundle carries the Linux wording: the key is named as the keyboard names it.
  EXPECT_TRUE(waitFor(ATSPI_ROLE_LABEL, "Click this field, hold Right Ctrl, say a short sentence, then release."));
  Element editor = waitFor(ATSPI_ROLE_TEXT, "Try your first voice input");
  ASSERT_TRUE(editor) << app->log();
  Element continueButton = waitFor(ATSPI_ROLE_PUSH_BUTTON, "Continue");
  ASSERT_TRUE(continueButton);
  EXPECT_FALSE(ProgramTree::has(continueButton.get(), ATSPI_STATE_ENABLED));

  // The user clicks into the field: its window has the keyboard (there is no window manager to
  // give it, so the test does) and the editor the focus.
  std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr), &XCloseDisplay);
  ASSERT_NE(connection, nullptr);
  Display* display = connection.get();
  const Window window = topLevelWindow(display, app->pid(), "Getting Started");
  ASSERT_NE(window, 0u);
  const bool focused = waitUntil(
      [&] {
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XFlush(display);
        ProgramTree::grabFocus(editor.get());
        std::this_thread::sleep_for(200ms);
        return scene->keyboard->focusedProcess() == app->pid() && ProgramTree::has(editor.get(), ATSPI_STATE_FOCUSED);
      },
      20s);
  ASSERT_TRUE(focused) << "keyboard in " << scene->keyboard->focusedProcess() << ", program " << app->pid()
                       << ", editor focused " << ProgramTree::has(editor.get(), ATSPI_STATE_FOCUSED) << "\n"
                       << app->log();
  std::this_thread::sleep_for(1s);

  const std::string before = ProgramTree::text(editor.get());
  EXPECT_EQ(before, "");
  scene->dictate(std::string("KivVoice is ready for my first voice input."));
  ASSERT_TRUE(waitUntil([&] { return ProgramTree::text(editor.get()) != before; }, 90s))
      << "the editor never changed\n" << app->log();
  // The generated model says its one word for any speech.
  EXPECT_EQ(ProgramTree::text(editor.get()), "w1000") << app->log();
  EXPECT_TRUE(app->logged("Captured the registered in-process text field")) << app->log();
  EXPECT_TRUE(waitFor(ATSPI_ROLE_LABEL, "First voice input complete")) << app->log();
  EXPECT_TRUE(waitUntil([&] { return ProgramTree::has(continueButton.get(), ATSPI_STATE_ENABLED); }, 10s));

  // Tall enough for the status line under the editor, and at the screen's top, all of it on the
  // screen (the window opens centred, and a picture of a window reaching off the screen fails).
  XMoveResizeWindow(display, window, 0, 0, 760, 1000);
  XFlush(display);
  std::this_thread::sleep_for(1s);
  const fs::path picture = fs::path(KIV_SCREENSHOT_DIR) / "first-voice-trial-complete.png";
  EXPECT_TRUE(saveWindow(window, picture)) << picture;

  // Exact Undo, Option-Shift-Space (Alt+Shift+Space here), takes the sentence out again.
  scene->keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space});
  EXPECT_TRUE(waitUntil([&] { return ProgramTree::text(editor.get()) == before; }, 20s))
      << ProgramTree::text(editor.get()) << "\n" << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

}  // namespace
}  // namespace kiv
