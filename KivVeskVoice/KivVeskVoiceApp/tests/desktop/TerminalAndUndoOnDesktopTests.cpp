// The real program dictating into programs nobody here wrote, on the private desktop of
// DictationScene.h: xterm, which shows no accessibility tree and takes Ctrl+V as the byte 0x16,
// gets the text by Shift+Insert from PRIMARY, and both selections come back; the undo key then
// answers that a paste cannot be undone. gedit (GTK 3) lets go of its focus while the undo
// key's grab is held; the undo waits for it and takes the text out. Firefox's and Chromium's
// password inputs are refused and never get the text.
#include <gtest/gtest.h>

// Qt before Xlib, which defines Status.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"

#include <algorithm>
#include <string>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <atomic>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/FirefoxTestProfile.h"
#include "testsupport/ClipboardOwner.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;

const std::string kTerminalSentence = "The quick brown fox jumps over the lazy dog.";
const fs::path kPictures = KIV_SCREENSHOT_DIR;

// Gives `window` the keyboard, as a click would without a window manager.
void focusWindow(Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  IgnoredXErrors ignored;
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

Window shownWindowOf(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  IgnoredXErrors ignored;
  const auto shown = shownWindows(display, pid);
  const Window window = shown.empty() ? 0 : shown.back().window;
  XSync(display, False);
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

  scene->dictate(kTerminalSentence);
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

// How long the program's main thread, which answers its accessibility, went without answering:
// a thread of its own asks the program's application element for its focused element again and
// again; the longest time between two answers.
class AccessibilityPinger {
 public:
  AccessibilityPinger(AccessibilityClient& accessibility, pid_t pid)
      : accessibility_(accessibility), pid_(pid), thread_([this] { run(); }) {}
  ~AccessibilityPinger() {
    stopping_ = true;
    thread_.join();
  }
  std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_.load()); }

 private:
  void run() {
    auto last = Clock::now();
    while (!stopping_) {
      const auto element = accessibility_.applicationElement(pid_);
      const bool answered = accessibility_.copyAttribute(element, AccessibilityAttribute::role).has_value();
      const auto now = Clock::now();
      longest_ = std::max<long long>(longest_.load(),
                                     std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
      if (answered) last = now;
      std::this_thread::sleep_for(20ms);
    }
  }

  AccessibilityClient& accessibility_;
  pid_t pid_;
  std::atomic<bool> stopping_ = false;
  std::atomic<long long> longest_ = 0;
  std::thread thread_;
};

// By hand, for the figures of the notes: owners that would hold the save up, each in turn, then a
// dictation into xterm; prints the release to the outcome and the longest the program's main
// thread went without answering its accessibility meanwhile.
TEST_F(ProgramsNobodyHereWroteTest, DISABLED_OwnersThatHoldTheSaveUpAreTimedFromTheRelease) {
  for (const char* program : {"/usr/bin/xterm", "/usr/bin/xclip"}) {
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (packages xterm and xclip)";
  }
  // The main window, opened as a second launch does.
  Program second(scene->bundle / "Contents" / "MacOS" / "KivVoice", {}, scene->session->folder() / "second.log", {});
  // The largest managed window of the program's: the main window, not the overlay's popup.
  const auto largestWindow = [&] {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return Window{0};
    IgnoredXErrors ignored;
    Window largest = 0;
    int area = 0;
    for (const auto& shown : shownWindows(display, app->pid())) {
      if (!shown.overrideRedirect && shown.width * shown.height > area) {
        largest = shown.window;
        area = shown.width * shown.height;
      }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return largest;
  };
  Window mainWindow = 0;
  ASSERT_TRUE(waitUntil([&] { return (mainWindow = largestWindow()) != 0; }, 30s)) << app->log();
  {
    // Idle, the window answers at once.
    AccessibilityPinger idle(*scene->accessibility, app->pid());
    std::this_thread::sleep_for(500ms);
    std::printf("owner-timing|idle|main_window_silent_ms=%lld\n", static_cast<long long>(idle.longest().count()));
  }
  const fs::path received = scene->session->folder() / "received";
  startTarget("/usr/bin/xterm", {"-geometry", "80x12", "-e", "/bin/sh", "-c",
                                 "stty -icanon -echo; exec cat > '" + received.string() + "'"});
  ASSERT_FALSE(HasFatalFailure());
  using testing::ClipboardOwnerOptions;
  using testing::ClipboardType;
  std::vector<ClipboardType> tenTypes;
  for (int i = 0; i < 10; ++i) tenTypes.push_back({"application/x-slow-" + std::to_string(i), "slow"});
  const std::vector<ClipboardType> text{{"text/plain;charset=utf-8", "owner's"}};
  const auto with = [](const std::function<void(ClipboardOwnerOptions&)>& set) {
    ClipboardOwnerOptions options;
    set(options);
    return options;
  };
  struct Case {
    const char* name;
    std::vector<ClipboardType> types;
    ClipboardOwnerOptions options;
  };
  const Case cases[] = {
      {"data by INCR that never ends", {text[0], {"application/x-endless", std::nullopt}},
       with([](auto& o) { o.endless = {"application/x-endless"}; })},
      {"10 types each answered after 480 ms", tenTypes, with([](auto& o) { o.answerAfter = 480ms; })},
      {"TARGETS itself by an INCR that never ends", text, with([](auto& o) { o.targetsEndless = true; })},
      {"20,000 targets", text, with([](auto& o) {
         o.manyTargets = 20000;
         o.manyTargetNameLength = 16;
       })},
      {"20,000 targets with 4 KiB names", text, with([](auto& o) {
         o.manyTargets = 20000;
         o.manyTargetNameLength = 4096;
       })},
      {"TARGETS listing one atom 1,000,000 times", text, with([](auto& o) { o.repeatFirst = 1000000; })},
  };
  for (const Case& c : cases) {
    testing::ClipboardOwner owner("x11", c.types, scene->session->folder(), c.options);
    focusWindow(window);
    std::this_thread::sleep_for(1s);
    const std::string before = readFile(received);
    const std::size_t failed = app->count("insertion failed reason=");
    const std::size_t submitted = app->count("Insertion submitted but not confirmed");
    std::optional<AccessibilityPinger> pinger(std::in_place, *scene->accessibility, app->pid());
    scene->dictate(kTerminalSentence);
    const auto released = Clock::now();
    const auto ended = [&] {
      return app->count("insertion failed reason=") > failed ||
             app->count("Insertion submitted but not confirmed") > submitted;
    };
    while (!ended() && Clock::now() - released < 60s) std::this_thread::sleep_for(5ms);
    const auto outcome = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released);
    std::this_thread::sleep_for(1500ms);
    const auto silent = pinger->longest();
    pinger.reset();
    std::printf("owner-timing|%s|%s|release_to_outcome_ms=%lld|main_window_silent_ms=%lld|pasted=%s\n", c.name,
                app->count("insertion failed reason=") > failed ? "refused" : "submitted",
                static_cast<long long>(outcome.count()), static_cast<long long>(silent.count()),
                readFile(received) != before ? "yes" : "no");
  }
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// By hand (a browser, too heavy for every run): Firefox's "Copy Image" (from the image's context
// menu, xdotool's right click), then a dictation into xterm. Prints the types with their sizes before and after
// and how the dictation ended.
TEST_F(ProgramsNobodyHereWroteTest, DISABLED_FirefoxCopyImageThenADictationIntoXterm) {
  const fs::path firefox = "/usr/bin/firefox-esr";
  if (!fs::exists(firefox)) GTEST_SKIP() << firefox << " is not installed";
  const fs::path profile = scene->session->folder() / "firefox-profile";
  fs::create_directories(profile);
  writeFile(profile / "user.js", firefoxTestPreferences);
  // An 8x8 PNG, inline: the test reaches no address.
  const fs::path page = scene->session->folder() / "image.html";
  writeFile(page, "<!doctype html><meta charset=utf-8><title>Image</title><img alt=picture width=200 "
                  "height=200 src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4"
                  "nGP4z8CAFWEXHbQSACj/P8Fu7N9hAAAAAElFTkSuQmCC\">");
  startTarget(firefox, {"--no-remote", "--new-instance", "--profile", profile.string(), "file://" + page.string()});
  ASSERT_FALSE(HasFatalFailure());
  std::this_thread::sleep_for(4s);
  // A right click on the image (at the page's top left), then its context menu's "Copy Image", "y".
  {
    Program click("/usr/bin/xdotool", {}, scene->session->folder() / "xdotool.log",
                  {"mousemove", "100", "160", "click", "3"});
    waitUntil([&] { return !click.running(); }, 10s);
  }
  std::this_thread::sleep_for(1s);
  saveScreen(kPictures / "firefox-context-menu.png");
  scene->keyboard->chord({XK_y});
  std::this_thread::sleep_for(1s);
  const auto before = testing::readWholeClipboard("x11");
  const auto offered = testing::clipboardTypes("x11");
  std::printf("firefox-copy-image|offered=%s\n  before: %s\n", testing::joined(offered).c_str(),
              testing::describeClipboard(before).c_str());
  ASSERT_FALSE(before.empty()) << target->log() << "\nthe menu: " << (kPictures / "firefox-context-menu.png");
  auto browser = std::move(target);

  const fs::path received = scene->session->folder() / "received";
  startTarget("/usr/bin/xterm", {"-geometry", "80x12", "-e", "/bin/sh", "-c",
                                 "stty -icanon -echo; exec cat > '" + received.string() + "'"});
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t failed = app->count("insertion failed reason=");
  scene->dictate(kTerminalSentence);
  const auto released = Clock::now();
  const auto ended = [&] {
    return app->count("insertion failed reason=") > failed || app->logged("Insertion submitted but not confirmed");
  };
  while (!ended() && Clock::now() - released < 60s) std::this_thread::sleep_for(5ms);
  const auto outcome = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released);
  std::this_thread::sleep_for(3s);
  const auto after = testing::readWholeClipboard("x11");
  std::printf("firefox-copy-image|%s after %lld ms|received=%s\n  after: %s\n",
              app->count("insertion failed reason=") > failed ? "refused" : "submitted",
              static_cast<long long>(outcome.count()), readFile(received).c_str(),
              testing::describeClipboard(after).c_str());
  for (const auto& [type, data] : before) {
    if (!data || type == "STRING" || type == "TEXT" || type == "text/plain") continue;
    const auto again = std::ranges::find(after, type, [](const auto& entry) { return entry.first; });
    EXPECT_TRUE(again != after.end() && again->second == data) << type;
  }
  EXPECT_EQ(readFile(received), "w1000");
}

TEST_F(ProgramsNobodyHereWroteTest, GeditTakesTheTextAndTheUndoKeyTakesItOut) {
  if (!fs::exists("/usr/bin/gedit")) GTEST_SKIP() << "gedit is not installed (scripts/setup.sh installs it)";
  const fs::path document = scene->session->folder() / "notes.txt";
  writeFile(document, "");
  startTarget("/usr/bin/gedit", {"--standalone", document.string()});
  ASSERT_FALSE(HasFatalFailure());
  auto geditText = [&] { return focusedTextOf(*scene->accessibility, target->pid()); };
  ASSERT_TRUE(waitUntil([&] { return geditText().has_value(); }, 30s)) << target->log();

  scene->dictate(kTerminalSentence);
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

struct BrowserCase {
  std::string name;
  fs::path program;
  std::vector<std::string> arguments;  // before the page's address; {} stands for a fresh profile folder
  std::vector<std::string> environment;
};

void PrintTo(const BrowserCase& c, std::ostream* out) { *out << c.name; }

class BrowserPasswordTest : public ProgramsNobodyHereWroteTest, public ::testing::WithParamInterface<BrowserCase> {};

// A browser's password input (role "password text") is refused like any secure field, at the
// press: nothing is captured, nothing pasted, and the log says why.
TEST_P(BrowserPasswordTest, APasswordInputIsRefusedAndNothingReachesIt) {
  const BrowserCase& c = GetParam();
  if (!fs::exists(c.program)) GTEST_SKIP() << c.program << " is not installed";
  const fs::path page = scene->session->folder() / "login.html";
  writeFile(page, "<!doctype html><title>Login</title><input type=password id=secret autofocus>");
  const fs::path profile = scene->session->folder() / "profile";
  fs::create_directories(profile);
  std::vector<std::string> arguments;
  for (std::string argument : c.arguments) {
    if (const auto at = argument.find("{}"); at != std::string::npos) argument.replace(at, 2, profile.string());
    arguments.push_back(argument);
  }
  arguments.push_back("file://" + page.string());
  target = std::make_unique<Program>(c.program, c.environment, scene->session->folder() / "browser.log", arguments);
  // The browser's window has the keyboard and its focused element is the password input.
  const bool ready = waitUntil(
      [&] {
        window = shownWindowOf(target->pid());
        if (window) focusWindow(window);
        auto& client = *scene->accessibility;
        const auto focused = client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
        if (!focused || !std::holds_alternative<AccessibilityElement>(*focused)) return false;
        // The browser's own, not a password prompt of another program.
        if (client.processIdentifier(std::get<AccessibilityElement>(*focused)) != target->pid()) return false;
        const auto subrole =
            client.copyAttribute(std::get<AccessibilityElement>(*focused), AccessibilityAttribute::subrole);
        return subrole && *subrole == AccessibilityValue(std::string(AccessibilityRole::secureTextFieldSubrole));
      },
      90s);
  if (!ready) GTEST_SKIP() << "the browser never showed its focused password input on the accessibility bus\n" << target->log();
  std::this_thread::sleep_for(1s);

  scene->dictate(kTerminalSentence);
  // A browser that is slow to answer its first questions can make the capture at the press run
  // out of its time (the target is then unknown, not refused), or show no focused element yet
  // (the window in front is then pinned for a paste); the field is then refused when the result
  // would go in. Either way nothing reaches it.
  const std::string atPress = "Refused the focused field at the press reason=secure_or_protected_field";
  const std::string atEnd = "Final target recovery unavailable reason=secure_or_protected_field";
  const std::string atPaste = "insertion failed reason=secure_or_protected_field";
  EXPECT_TRUE(waitUntil([&] { return app->logged(atPress) || app->logged(atEnd) || app->logged(atPaste); }, 60s))
      << app->log();
  if (app->logged(atEnd)) {
    EXPECT_TRUE(app->logged("Post-capture target unavailable reason=accessibility_operation")) << app->log();
  }
  if (app->logged(atPaste)) {
    EXPECT_TRUE(app->logged("Captured pinned frontmost application paste target without AX focus")) << app->log();
  }
  RecordProperty("refused_at", app->logged(atPress) ? "press" : app->logged(atPaste) ? "paste" : "end");
  std::this_thread::sleep_for(2s);
  saveScreen(kPictures / (c.name + "-password-refused.png"));
  EXPECT_FALSE(app->logged("Compatibility paste keystroke")) << app->log();
  EXPECT_FALSE(app->logged("stage=release_to_inserted")) << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, BrowserPasswordTest,
    ::testing::Values(BrowserCase{"firefox", "/usr/bin/firefox-esr", {"--no-remote", "--profile", "{}"},
                                  {"GNOME_ACCESSIBILITY=1", "MOZ_ENABLE_WAYLAND=0"}},
                      BrowserCase{"chromium",
                                  "/usr/bin/chromium",
                                  {"--no-sandbox", "--no-first-run", "--force-renderer-accessibility",
                                   "--password-store=basic", "--user-data-dir={}"},
                                  {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kiv
