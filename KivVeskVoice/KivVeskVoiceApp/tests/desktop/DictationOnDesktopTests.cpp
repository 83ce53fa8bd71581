// Dictation on a real Linux desktop, as a user does it (the scene is in DictationScene.h): the
// push-to-talk key goes down through XTest, an espeak-ng sentence plays into the null sink whose
// monitor is the microphone, the key comes up, and the recognized text must appear in the
// focused field at its caret; the undo key takes it out. Refusals and failures end the session
// and leave the program ready for the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/FirefoxTestProfile.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ScreenPictures.h"
#include "testsupport/AppWindow.h"
#include "testsupport/ClipboardOwner.h"
#include "testsupport/WindowManager.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::PulseAudioTestServer;
using kiv::testing::TargetWindow;

class DictationOnDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(scene = std::make_unique<DictationScene>(windowExposesTree(), realModel()));
    ASSERT_NO_THROW(beforeStart());
    window = scene->window.get();
    keyboard = scene->keyboard.get();
    pulse = scene->pulse.get();
    ASSERT_NO_THROW(scene->start());
    app = scene->app.get();
  }
  virtual bool windowExposesTree() const { return true; }
  // Runs once the servers are up, before the program starts.
  virtual void beforeStart() {}
  virtual fs::path realModel() const { return {}; }
  void focusField(const std::string& field, const std::string& text, int caret) {
    ASSERT_NO_THROW(scene->focusField(field, text, caret));
    window = scene->window.get();
  }

  std::unique_ptr<DictationScene> scene;
  TargetWindow* window = nullptr;
  Keyboard* keyboard = nullptr;
  PulseAudioTestServer* pulse = nullptr;
  Program* app = nullptr;
};

TEST_F(DictationOnDesktopTest, TheRecognizedTextAppearsAtTheCaretAndTheUndoKeyTakesItOut) {
  focusField("textEdit", "Notes:  end", 7);
  ASSERT_EQ(scene->dictateInto("textEdit", "Notes:  end", "The quick brown fox jumps over the lazy dog."), "Notes: w1000 end")
      << app->log();
  EXPECT_TRUE(app->logged("Captured verified direct Accessibility target")) << app->log();

  // Option-Shift-Space is Alt+Shift+Space here.
  keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space});
  EXPECT_TRUE(waitUntil([&] { return window->state("textEdit").text == "Notes:  end"; }, 20s))
      << window->state("textEdit").text << "\n" << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

const std::string kDictationSentence = "The quick brown fox jumps over the lazy dog.";

TEST_F(DictationOnDesktopTest, APasswordFieldReceivesNothing) {
  focusField("password", "", 0);
  scene->dictate(kDictationSentence);
  // The capture of the field, right after the microphone opened, finds a password field: the
  // session fails with the protected-field message at once, the microphone closes and nothing
  // is recognized or inserted. A second press starts a new session, so none was left open.
  keyboard->chord({XK_Control_R});
  EXPECT_TRUE(waitUntil([&] { return app->count("start_engine=whisper") == 2; }, 20s)) << app->log();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(window->state("password").text, "");
  for (const char* line : {"classification=inference_started", "Captured verified", "target unavailable",
                           "compatibility insertion event"})
    EXPECT_FALSE(app->logged(line)) << line << "\n" << app->log();
  EXPECT_EQ(app->stop(), 0);
}

TEST_F(DictationOnDesktopTest, AfterTheTargetProgramDiesTheNextDictationWorks) {
  focusField("textEdit", "Notes:  end", 7);
  const fs::path wav = pulse->speak(kDictationSentence);
  keyboard->down(XK_Control_R);
  std::this_thread::sleep_for(300ms);
  pulse->play(wav);
  scene->window.reset();
  keyboard->up(XK_Control_R);
  // The field captured at the press (or, on a loaded machine, none) is gone when the text is ready.
  EXPECT_TRUE(waitUntil(
      [&] {
        return app->logged("Automatic insertion failed reason=") ||
               app->logged("Final target recovery unavailable reason=no_focused_element");
      },
      90s))
      << app->log();
  EXPECT_TRUE(app->running());

  scene->window = std::make_unique<TargetWindow>();
  focusField("textEdit", "Notes:  end", 7);
  EXPECT_EQ(scene->dictateInto("textEdit", "Notes:  end", kDictationSentence), "Notes: w1000 end") << app->log();
  EXPECT_EQ(app->stop(), 0);
}

TEST_F(DictationOnDesktopTest, WhenPulseAudioStopsTheSessionEndsAndTheProgramRuns) {
  focusField("textEdit", "Notes:  end", 7);
  keyboard->down(XK_Control_R);
  ASSERT_TRUE(waitUntil([&] { return app->logged("start_engine=whisper"); }, 20s)) << app->log();
  // Recording.
  std::this_thread::sleep_for(1s);
  pulse->stop();
  std::this_thread::sleep_for(1s);
  keyboard->up(XK_Control_R);

  // The session ended: the next press starts again, and with no sound server it is refused as
  // a missing microphone (the domain's case 5), not left listening.
  keyboard->down(XK_Control_R);
  EXPECT_TRUE(waitUntil([&] { return app->logged("start_failure domain=KivVoice.VoiceRecognitionError code=5"); }, 20s))
      << app->log();
  keyboard->up(XK_Control_R);
  EXPECT_EQ(app->count("start_engine=whisper"), 2u) << app->log();
  EXPECT_EQ(window->state("textEdit").text, "Notes:  end");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// The target shows assistive technology nothing, so the program finds no field over AT-SPI and
// pastes into the application that has the keyboard, putting the user's clipboard back after.
class DictationThroughPasteTest : public DictationOnDesktopTest {
 protected:
  bool windowExposesTree() const override { return false; }
  void browsersCopySurvivesThePaste(const char* name, const fs::path& browser, std::vector<std::string> arguments);
};

TEST_F(DictationThroughPasteTest, TheTextIsPastedAtTheCaretAndTheUsersClipboardComesBack) {
  window->copy("the user's clipboard");
  focusField("lineEdit", "Notes:  end", 7);
  EXPECT_EQ(scene->dictateInto("lineEdit", "Notes:  end", kDictationSentence), "Notes: w1000 end") << app->log();
  EXPECT_TRUE(app->logged("Captured pinned frontmost application paste target without AX focus")) << app->log();
  // Logged once the keys are up, which can be after the text showed.
  EXPECT_TRUE(waitUntil(
      [&] { return app->logged("Submitted one frontmost-target-verified compatibility insertion event"); }, 20s))
      << app->log();
  EXPECT_TRUE(waitUntil([&] { return window->clipboardText() == "the user's clipboard"; }, 20s))
      << window->clipboardText() << "\n" << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// A copy as a browser leaves it (markup, text, an image, and a SAVE_TARGETS it never answers,
// from kiv_clipboard_owner) comes back whole after the paste, and its SAVE_TARGETS is never
// asked for: a type that never answers would hold the paste for seconds and then be lost.
TEST_F(DictationThroughPasteTest, ABrowsersCopyComesBackByteForByte) {
  const auto copy = testing::browserLikeCopy();
  std::unique_ptr<testing::ClipboardOwner> owner;
  ASSERT_NO_THROW(owner = std::make_unique<testing::ClipboardOwner>("x11", copy, scene->session->folder()));
  focusField("lineEdit", "Notes:  end", 7);
  EXPECT_EQ(scene->dictateInto("lineEdit", "Notes:  end", kDictationSentence), "Notes: w1000 end") << app->log();
  EXPECT_TRUE(waitUntil([&] { return owner->log().find("lost") != std::string::npos; }, 5s)) << owner->log();
  // Put back 1.2 s after the keys.
  EXPECT_TRUE(waitUntil([&] { return testing::readClipboard("x11", "text/html") == copy.front().data; }, 20s))
      << app->log();
  for (const auto& [type, data] : copy) {
    if (!data) continue;
    EXPECT_TRUE(testing::readClipboard("x11", type) == *data) << data->size() << " bytes differ: " << type;
  }
  EXPECT_FALSE(owner->asked("SAVE_TARGETS")) << owner->log();
  std::printf("clipboard kept: x11 program_release_to_inserted_ms=%s\n", app->lastStage("release_to_inserted").c_str());
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// By hand (a browser each, too heavy for every run): the page's whole content copied in a real
// browser with Ctrl+A and Ctrl+C comes back after the paste. Prints the types with their sizes
// before and after, and the program's release_to_inserted.
void DictationThroughPasteTest::browsersCopySurvivesThePaste(const char* name, const fs::path& browser,
                                                              std::vector<std::string> arguments) {
  if (::access(browser.c_str(), X_OK) != 0) GTEST_SKIP() << browser << " is not installed";
  const fs::path page = scene->session->folder() / "page.html";
  writeFile(page, "<!doctype html><meta charset=utf-8><title>Copy</title><h1>A page to copy</h1>"
                  "<p>Some <b>bold</b> and <i>slanted</i> words, ½ of them — here.</p><ul><li>one<li>two</ul>");
  arguments.push_back("file://" + page.string());
  Program program(browser, {"GNOME_ACCESSIBILITY=1"}, scene->session->folder() / "browser.log", arguments);
  // No window manager: the test gives the browser's largest window the keyboard, as a click would.
  ASSERT_TRUE(waitUntil(
      [&] {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return false;
        Window largest = 0;
        int area = 0;
        for (const auto& shown : shownWindows(display, program.pid())) {
          if (!shown.overrideRedirect && shown.width * shown.height > area) {
            largest = shown.window;
            area = shown.width * shown.height;
          }
        }
        if (largest && keyboard->focusedProcess() != program.pid()) {
          const IgnoredXErrors ignored;
          XRaiseWindow(display, largest);
          XSetInputFocus(display, largest, RevertToParent, CurrentTime);
          XSync(display, False);
        }
        XCloseDisplay(display);
        return largest != 0 && keyboard->focusedProcess() == program.pid();
      },
      120s))
      << program.log();
  std::this_thread::sleep_for(3s);
  keyboard->chord({XK_Control_L, XK_a});
  keyboard->chord({XK_Control_L, XK_c});
  std::this_thread::sleep_for(1s);
  const auto before = testing::readWholeClipboard("x11");
  const auto offered = testing::clipboardTypes("x11");
  ASSERT_FALSE(before.empty()) << program.log();

  focusField("lineEdit", "Notes:  end", 7);
  EXPECT_EQ(scene->dictateInto("lineEdit", "Notes:  end", kDictationSentence), "Notes: w1000 end") << app->log();
  std::this_thread::sleep_for(3s);
  const auto after = testing::readWholeClipboard("x11");
  std::printf("clipboard kept: x11 %s offered=%s program_release_to_inserted_ms=%s\n  before: %s\n  after: %s\n",
              name, kiv::testing::joined(offered).c_str(), app->lastStage("release_to_inserted").c_str(),
              testing::describeClipboard(before).c_str(), testing::describeClipboard(after).c_str());
  for (const auto& [type, data] : before) {
    // Qt's clipboard serves these three from its one plain text (UTF-8, and Latin-1 for STRING and
    // TEXT), whatever bytes the browser gave each.
    if (!data || type == "STRING" || type == "TEXT" || type == "text/plain") continue;
    const auto again = std::ranges::find(after, type, [](const auto& entry) { return entry.first; });
    EXPECT_TRUE(again != after.end() && again->second == data) << type;
  }
}

TEST_F(DictationThroughPasteTest, DISABLED_AFirefoxCopySurvivesThePaste) {
  const fs::path profile = scene->session->folder() / "firefox-profile";
  fs::create_directories(profile);
  writeFile(profile / "user.js", firefoxTestPreferences);
  browsersCopySurvivesThePaste("firefox_esr", "/usr/bin/firefox-esr",
                               {"--no-remote", "--new-instance", "--profile", profile.string()});
}

TEST_F(DictationThroughPasteTest, DISABLED_AChromiumCopySurvivesThePaste) {
  // The sandbox cannot run as root, which the test machines are.
  browsersCopySurvivesThePaste(
      "chromium", "/usr/bin/chromium",
      {"--force-renderer-accessibility", "--no-sandbox",
       "--user-data-dir=" + (scene->session->folder() / "chromium-profile").string(), "--no-first-run",
       "--no-default-browser-check", "--disable-gpu", "--password-store=basic", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--ozone-platform=x11"});
}

// An older program's window under a window manager: it sets no _NET_WM_PID and shows assistive
// technology nothing, as a Tk editor does. The program learns its process from the X server and
// pastes into it, and the Conductor key (Menu) never reaches it.
class OlderProgramOnDesktopTest : public DictationOnDesktopTest {
 protected:
  void beforeStart() override { windowManager = std::make_unique<testing::WindowManager>(); }
  void SetUp() override {
    DictationOnDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_THROW(editor = std::make_unique<testing::AppWindow>("KivOldEditor",
                                                                  testing::AppWindow::Options{.namesProcess = false}));
    // The program's main window took the keyboard when it came up; the user clicks the editor.
    ASSERT_TRUE(waitUntil(
        [&] {
          editor->focus();
          return keyboard->focusedWindow() == editor->window();
        },
        20s));
    // A person takes longer than this before pressing a key.
    std::this_thread::sleep_for(1s);
    editor->receivedKeys();
  }
  void TearDown() override {
    editor.reset();
    scene.reset();
    windowManager.reset();
  }

  std::unique_ptr<testing::WindowManager> windowManager;
  std::unique_ptr<testing::AppWindow> editor;
};

TEST_F(OlderProgramOnDesktopTest, TheDictationIsPastedIntoAWindowThatNamesNoProcess) {
  scene->dictate(kDictationSentence);
  EXPECT_TRUE(waitUntil([&] { return editor->text().find("w1000") != std::string::npos; }, 90s))
      << editor->text() << "\n" << app->log();
  EXPECT_TRUE(app->logged("Captured pinned frontmost application paste target without AX focus")) << app->log();
  EXPECT_FALSE(app->logged("target unavailable reason=no_focused_element")) << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

TEST_F(OlderProgramOnDesktopTest, TheConductorKeyNeverReachesTheFocusedWindow) {
  const std::size_t starts = app->count("start_engine=");
  keyboard->down(XK_Menu);
  std::this_thread::sleep_for(500ms);
  keyboard->up(XK_Menu);
  // The program heard the hold: a spoken command started listening.
  EXPECT_TRUE(waitUntil([&] { return app->count("start_engine=") > starts; }, 20s)) << app->log();
  EXPECT_EQ(editor->receivedKeys(), "none");
  // An ordinary key still reaches it.
  keyboard->chord({XK_a});
  EXPECT_EQ(editor->receivedKeys(), "+38 -38");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0) << app->log();
}

// The words a person would read: lower case, punctuation dropped.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      result.push_back(word);
      word.clear();
    }
  }
  return result;
}

// Substituted, dropped and added words over the words said.
double wordErrorRate(const std::string& said, const std::string& heard) {
  const auto a = words(said);
  const auto b = words(heard);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return a.empty() ? 0.0 : static_cast<double>(row[b.size()]) / static_cast<double>(a.size());
}

TEST(WordErrorRate, CountsWordEditsOverTheWordsSaid) {
  EXPECT_EQ(wordErrorRate("The quick brown fox.", "the Quick brown fox"), 0.0);
  EXPECT_EQ(wordErrorRate("one two three four", "one too three"), 0.5);
  EXPECT_EQ(wordErrorRate("one two", "one two three four"), 1.0);
}

// With a real Whisper model the words spoken must arrive, as the user's rules leave them.
class DictationWithARealModelTest : public DictationOnDesktopTest {
 protected:
  void SetUp() override {
    const char* named = std::getenv("KIVVOICE_WHISPER_MODEL");
    if (named == nullptr || *named == '\0') GTEST_SKIP() << "KIVVOICE_WHISPER_MODEL names no model; the spoken words are not checked";
    model_ = named;
    DictationOnDesktopTest::SetUp();
  }
  fs::path realModel() const override { return model_; }
  fs::path model_;
};

TEST_F(DictationWithARealModelTest, TheSpokenWordsArriveWithTheUsersRules) {
  focusField("textEdit", "Notes:  end", 7);
  const std::string text = scene->dictateInto("textEdit", "Notes:  end", kDictationSentence);
  ASSERT_TRUE(text.starts_with("Notes: ") && text.ends_with(" end")) << text << "\n" << app->log();
  const std::string heard = text.substr(7, text.size() - 11);
  // "fox => cat" is one of the user's rules.
  EXPECT_LE(wordErrorRate("The quick brown cat jumps over the lazy dog.", heard), 0.2) << heard;
  EXPECT_EQ(app->stop(), 0);
}

}  // namespace
}  // namespace kiv
