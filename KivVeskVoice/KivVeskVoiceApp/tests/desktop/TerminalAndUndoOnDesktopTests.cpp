// The real program dictating into programs nobody here wrote, on the private desktop of
// DictationScene.h: xterm, which shows no accessibility tree and takes Ctrl+V as the byte 0x16,
// gets the text by Shift+Insert from PRIMARY, and both selections come back; the undo key then
// answers that a paste cannot be undone. gedit (GTK 3) lets go of its focus while the undo
// key's grab is held; the undo waits for it and takes the text out.
#include <gtest/gtest.h>

// Qt before Xlib, which defines Status.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include <string>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

const std::string kSentence = "The quick brown fox jumps over the lazy dog.";
const fs::path kPictures = KIV_SCREENSHOT_DIR;

// Gives `window` the keyboard, as a click would without a window manager.
void focusWindow(Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

Window shownWindowOf(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const auto shown = shownWindows(display, pid);
  const Window window = shown.empty() ? 0 : shown.back().window;
  XCloseDisplay(display);
  return window;
}

void saveScreen(const fs::path& file) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const Window root = DefaultRootWindow(display);
  XCloseDisplay(display);
  saveWindow(root, file);
}

class ProgramsNobodyHereWroteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(scene = std::make_unique<DictationScene>());
    ASSERT_NO_THROW(scene->start());
    app = scene->app.get();
    // Only the program under test is there to be found.
    scene->window.reset();
  }
  void TearDown() override {
    target.reset();
    scene.reset();
  }
  // Starts `arguments` and gives its window the keyboard.
  void startTarget(const fs::path& executable, std::vector<std::string> arguments) {
    target = std::make_unique<Program>(executable, std::vector<std::string>{}, scene->session->folder() / "target.log",
                                       std::move(arguments));
    ASSERT_TRUE(waitUntil(
        [&] {
          window = shownWindowOf(target->pid());
          if (window) focusWindow(window);
          return window != 0 && scene->keyboard->focusedProcess() == target->pid();
        },
        60s))
        << target->log();
    // A person takes longer than this before pressing a key.
    std::this_thread::sleep_for(1s);
  }
  void pressUndo() { scene->keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space}); }

  // The selection as another program reads it.
  std::string selection(const char* name) {
    const fs::path out = scene->session->folder() / (std::string(name) + ".out");
    Program reader("/usr/bin/xclip", {}, out, {"-o", "-selection", name});
    waitUntil([&] { return !reader.running(); }, 10s);
    return readFile(out);
  }
  void ownSelection(const char* name, const std::string& text) {
    const fs::path in = scene->session->folder() / (std::string(name) + ".in");
    writeFile(in, text);
    Program owner("/usr/bin/xclip", {}, scene->session->folder() / "xclip.log", {"-selection", name, "-i", in.string()});
    waitUntil([&] { return !owner.running(); }, 10s);
  }

  std::unique_ptr<DictationScene> scene;
  Program* app = nullptr;
  std::unique_ptr<Program> target;
  Window window = 0;
};

TEST_F(ProgramsNobodyHereWroteTest, XtermGetsTheTextByShiftInsertAndTheUndoKeyAnswers) {
  for (const char* program : {"/usr/bin/xterm", "/usr/bin/xclip"}) {
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (packages xterm and xclip)";
  }
  const fs::path received = scene->session->folder() / "received";
  startTarget("/usr/bin/xterm", {"-geometry", "80x12", "-e", "/bin/sh", "-c",
                                 "stty -icanon -echo; exec cat > '" + received.string() + "'"});
  ASSERT_FALSE(HasFatalFailure());
  ownSelection("clipboard", "user's copy");
  ownSelection("primary", "user's selection");

  scene->dictate(kSentence);
  ASSERT_TRUE(waitUntil([&] { return readFile(received).find("w1000") != std::string::npos; }, 90s))
      << readFile(received) << "\n" << app->log();
  EXPECT_EQ(readFile(received), "w1000");
  EXPECT_TRUE(app->logged("Compatibility paste keystroke=shift_insert")) << app->log();
  // The keys end a moment after the terminal has read the selection.
  EXPECT_TRUE(waitUntil([&] { return app->logged("Insertion submitted but not confirmed"); }, 5s)) << app->log();
  saveScreen(kPictures / "xterm-after-dictation.png");

  pressUndo();
  EXPECT_TRUE(waitUntil([&] { return app->logged("Exact undo failed reason=no_safe_undo"); }, 10s)) << app->log();
  std::this_thread::sleep_for(300ms);
  saveScreen(kPictures / "xterm-after-undo-key.png");
  EXPECT_EQ(readFile(received), "w1000");

  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(selection("clipboard"), "user's copy");
  EXPECT_EQ(selection("primary"), "user's selection");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

TEST_F(ProgramsNobodyHereWroteTest, GeditTakesTheTextAndTheUndoKeyTakesItOut) {
  if (!fs::exists("/usr/bin/gedit")) GTEST_SKIP() << "gedit is not installed (scripts/setup.sh installs it)";
  const fs::path document = scene->session->folder() / "notes.txt";
  writeFile(document, "");
  startTarget("/usr/bin/gedit", {"--standalone", document.string()});
  ASSERT_FALSE(HasFatalFailure());
  auto geditText = [&] { return focusedTextOf(*scene->accessibility, target->pid()); };
  ASSERT_TRUE(waitUntil([&] { return geditText().has_value(); }, 30s)) << target->log();

  scene->dictate(kSentence);
  ASSERT_TRUE(waitUntil([&] { return geditText().value_or("") == "w1000"; }, 90s)) << app->log();
  saveScreen(kPictures / "gedit-before-undo.png");
  pressUndo();
  EXPECT_TRUE(waitUntil([&] { return app->logged("Exact undo restored the replaced text"); }, 10s)) << app->log();
  EXPECT_TRUE(waitUntil([&] { return geditText().value_or("?") == ""; }, 10s)) << app->log();
  // Whether gedit let go of its focus under the undo key's grab depends on the machine's load.
  RecordProperty("undo_waited_for_focus", app->logged("Exact undo waits for the target to take its focus back"));
  std::this_thread::sleep_for(300ms);
  saveScreen(kPictures / "gedit-after-undo.png");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

}  // namespace
}  // namespace kiv
