// Dictation beside programs that keep the accessibility bus busy or stop answering it, on the
// private desktop of DictationScene.h: a GTK 3 window that emits text, state and focus events
// without pause (in the background, and as the target itself), and a target that stops
// answering altogether (a GTK 3 window stopped with SIGSTOP after it registered). The dictation
// ends within its bounds, the keys keep working, and SIGTERM still ends the program in 2 s.
#include <gtest/gtest.h>

// Qt before Xlib, which defines Status.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include <signal.h>

#include <string>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::TargetWindow;

const std::string kBusySentence = "The quick brown fox jumps over the lazy dog.";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class BusyAndSilentProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(scene = std::make_unique<DictationScene>(true, fs::path(), toolkit()));
    ASSERT_NO_THROW(beforeStart());
    ASSERT_NO_THROW(scene->start());
    app = scene->app.get();
  }
  void TearDown() override {
    // A stopped program could not end.
    if (scene && scene->window) ::kill(scene->window->pid(), SIGCONT);
    scene.reset();
  }
  virtual TargetWindow::Toolkit toolkit() const { return TargetWindow::Toolkit::gtk3; }
  virtual void beforeStart() {}
  void focusField(const std::string& field, const std::string& text, int caret) {
    ASSERT_NO_THROW(scene->focusField(field, text, caret));
  }
  std::string text(const std::string& field) { return scene->window->state(field).text; }
  void pressUndo() { scene->keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space}); }

  std::unique_ptr<DictationScene> scene;
  Program* app = nullptr;
};

// The Qt window is the target; a GTK 3 program emits events behind it the whole time, as gedit
// does while it merely runs.
class BusyProgramBehindTheTargetTest : public BusyAndSilentProgramsTest {
 protected:
  TargetWindow::Toolkit toolkit() const override { return TargetWindow::Toolkit::qt; }
  void beforeStart() override {
    busy = std::make_unique<TargetWindow>(true, TargetWindow::Toolkit::gtk3);
    busy->busy(true, true);
  }
  void TearDown() override {
    BusyAndSilentProgramsTest::TearDown();
    busy.reset();
  }
  std::unique_ptr<TargetWindow> busy;
};

TEST_F(BusyProgramBehindTheTargetTest, TheDictationsAndTheKeysKeepWorking) {
  focusField("textEdit", "Notes:  end", 7);
  EXPECT_EQ(scene->dictateInto("textEdit", "Notes:  end", kBusySentence), "Notes: w1000 end") << app->log();
  pressUndo();
  EXPECT_TRUE(waitUntil([&] { return text("textEdit") == "Notes:  end"; }, 20s)) << app->log();
  // A second dictation, the busy program still at it.
  focusField("textEdit", "Again:  end", 7);
  EXPECT_EQ(scene->dictateInto("textEdit", "Again:  end", kBusySentence), "Again: w1000 end") << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// The busy GTK 3 window is the target: its events keep coming while the text goes in.
TEST_F(BusyAndSilentProgramsTest, TheTextArrivesInABusyGtkTextViewTimeAfterTime) {
  scene->window->busy(true);
  focusField("textView", "Notes:  end", 7);
  const auto released = scene->dictate(scene->pulse->speak(kBusySentence));
  ASSERT_TRUE(waitUntil([&] { return text("textView") != "Notes:  end"; }, 90s)) << app->log();
  const double releaseToText = millisecondsSince(released);
  EXPECT_EQ(text("textView"), "Notes: w1000 end") << app->log();
  EXPECT_TRUE(app->logged("Captured verified direct Accessibility target")) << app->log();
  RecordProperty("release_to_text_ms", std::to_string(releaseToText));
  std::printf("release to text in the busy GTK 3 view: %.0f ms\n", releaseToText);
  // The view keeps answering while its events go on: a second dictation lands after the first.
  const auto again = scene->dictate(scene->pulse->speak(kBusySentence));
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::string now = text("textView");
        const auto first = now.find("w1000");
        return first != std::string::npos && now.find("w1000", first + 5) != std::string::npos;
      },
      90s))
      << text("textView") << "\n" << app->log();
  RecordProperty("second_release_to_text_ms", std::to_string(millisecondsSince(again)));
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// gedit, a GTK 3 program nobody here wrote, which emits events of its own the whole time.
class GeditTest : public BusyAndSilentProgramsTest {
 protected:
  TargetWindow::Toolkit toolkit() const override { return TargetWindow::Toolkit::qt; }
  void SetUp() override {
    if (!fs::exists("/usr/bin/gedit")) GTEST_SKIP() << "gedit is not installed (scripts/setup.sh installs it)";
    BusyAndSilentProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Only gedit is there to be found.
    scene->window.reset();
    const fs::path document = scene->session->folder() / "notes.txt";
    writeFile(document, "");
    gedit = std::make_unique<Program>("/usr/bin/gedit", std::vector<std::string>{},
                                      scene->session->folder() / "gedit.log", std::vector<std::string>{"--standalone",
                                                                                                        document.string()});
    // gedit shows its window; without a window manager the test gives it the keyboard, as a
    // click would.
    ASSERT_TRUE(waitUntil(
        [&] {
          Display* display = XOpenDisplay(nullptr);
          if (!display) return false;
          const auto shown = shownWindows(display, gedit->pid());
          if (!shown.empty()) {
            window = shown.back().window;
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
          }
          XCloseDisplay(display);
          return window != 0 && scene->keyboard->focusedProcess() == gedit->pid() && geditText().has_value();
        },
        60s))
        << gedit->log();
    // A person takes longer than this before pressing a key.
    std::this_thread::sleep_for(1s);
  }
  void TearDown() override {
    if (gedit) gedit->stop();
    BusyAndSilentProgramsTest::TearDown();
  }
  // The text of the element that has gedit's focus, as assistive technology reads it.
  std::optional<std::string> geditText() { return focusedTextOf(*scene->accessibility, gedit->pid()); }

  std::unique_ptr<Program> gedit;
  Window window = 0;
};

TEST_F(GeditTest, TheTextArrivesInGedit) {
  const auto released = scene->dictate(scene->pulse->speak(kBusySentence));
  ASSERT_TRUE(waitUntil([&] { return geditText().value_or("").find("w1000") != std::string::npos; }, 90s))
      << app->log();
  const double releaseToText = millisecondsSince(released);
  RecordProperty("release_to_text_ms", std::to_string(releaseToText));
  std::printf("release to text in gedit: %.0f ms\n", releaseToText);
  EXPECT_EQ(geditText(), "w1000");
  EXPECT_TRUE(app->logged("Captured verified direct Accessibility target")) << app->log();
  EXPECT_TRUE(saveWindow(window, fs::path(KIV_SCREENSHOT_DIR) / "gedit-after-dictation.png"));
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// The target registered on the accessibility bus and then stopped answering anything.
class SilentTargetTest : public BusyAndSilentProgramsTest {
 protected:
  void stopTarget() {
    focusField("textView", "Notes:  end", 7);
    ASSERT_EQ(::kill(scene->window->pid(), SIGSTOP), 0);
  }
};

TEST_F(SilentTargetTest, TheDictationEndsWithinItsBoundsAndTheProgramStillAnswers) {
  stopTarget();
  const std::size_t starts = app->count("start_engine=whisper");
  const fs::path wav = scene->pulse->speak(kBusySentence);
  const auto pressed = Clock::now();
  scene->keyboard->down(XK_Control_R);
  // The capture at the press asks the stopped program, gets no answer within the messaging
  // time-out, and counts that as no focused element: the target is the application in front,
  // for the paste route.
  const std::string captured = "Captured pinned frontmost application paste target without AX focus";
  ASSERT_TRUE(waitUntil([&] { return app->logged(captured) || app->logged("target unavailable"); }, 20s))
      << app->log();
  const double pressToCapture = millisecondsSince(pressed);
  RecordProperty("press_to_capture_ms", std::to_string(pressToCapture));
  std::printf("press to the capture's outcome with a stopped target: %.0f ms\n", pressToCapture);
  EXPECT_TRUE(app->logged("Web Accessibility activation did not expose a focused element")) << app->log();
  scene->pulse->play(wav);
  std::this_thread::sleep_for(300ms);
  scene->keyboard->up(XK_Control_R);
  // The session ends: the text was handed to the paste route, or is waiting to be copied.
  EXPECT_TRUE(waitUntil(
      [&] {
        return app->logged("stage=release_to_inserted") || app->logged("Final target recovery unavailable") ||
               app->logged("insertion failed reason=");
      },
      90s))
      << app->log();
  // The keys still work: the next press starts a new session, which ends the same way.
  const std::size_t captures = app->count(captured);
  scene->keyboard->down(XK_Control_R);
  EXPECT_TRUE(waitUntil([&] { return app->count("start_engine=whisper") > starts + 1; }, 20s)) << app->log();
  EXPECT_TRUE(waitUntil([&] { return app->count(captured) > captures; }, 20s)) << app->log();
  scene->keyboard->up(XK_Control_R);
  EXPECT_TRUE(app->running());
  const auto sent = Clock::now();
  EXPECT_EQ(app->stop(), 0);
  EXPECT_LT(millisecondsSince(sent), 2000);
}

TEST_F(SilentTargetTest, SigtermDuringAnExchangeWithItEndsTheProgramWithinTwoSeconds) {
  stopTarget();
  // The press reads the focused field: questions to the stopped program, each waiting for its
  // time-out.
  scene->keyboard->down(XK_Control_R);
  std::this_thread::sleep_for(50ms);
  const auto sent = Clock::now();
  const int status = app->stop();
  EXPECT_LT(millisecondsSince(sent), 2000) << app->log();
  EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) << status;
  scene->keyboard->up(XK_Control_R);
}

}  // namespace
}  // namespace kiv
