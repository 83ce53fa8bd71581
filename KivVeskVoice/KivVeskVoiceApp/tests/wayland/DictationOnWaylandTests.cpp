// Dictation on a real Wayland desktop (the scene is in WaylandDictationScene.h): the keys come
// from the program's key options, as a compositor's binding runs them, and from sway's binding
// of right Ctrl typed on the virtual keyboard; an espeak-ng sentence plays into the null sink
// whose monitor is the microphone, and the recognized text must appear at the caret of the
// field that has the accessible focus, and go again with the undo key. A password field and a
// program that shows assistive technology nothing receive nothing.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/WaylandDictationScene.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationTiming.h"

namespace kiv {
namespace {

using namespace kiv::testing::desktop;
using kiv::testing::SwayCompositor;

const std::string kSentence = "The quick brown fox jumps over the lazy dog.";
const fs::path kGedit = "/usr/bin/gedit";

class DictationOnWaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SwayCompositor::unavailableReason()) GTEST_SKIP() << *reason;
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    ASSERT_NO_THROW(scene = std::make_unique<WaylandDictationScene>(withHiddenProgram()));
    ASSERT_NO_THROW(scene->start());
    app = scene->app.get();
    window = scene->window.get();
  }
  virtual bool withHiddenProgram() const { return false; }

  // Gives `editor`'s window the focus until the element that has it shows a text.
  bool focusEditor(const Program& editor, std::chrono::milliseconds limit) {
    return waitUntil(
        [&] {
          scene->sway->focusProcess(editor.pid());
          return scene->sway->focusedProcess() == editor.pid() &&
                 focusedTextOf(*scene->accessibility, editor.pid()).has_value();
        },
        limit);
  }

  std::unique_ptr<WaylandDictationScene> scene;
  Program* app = nullptr;
  testing::TargetWindow* window = nullptr;
};

TEST_F(DictationOnWaylandTest, TheKeyOptionsDictateAtTheCaretAndTheUndoKeyTakesItOut) {
  ASSERT_NO_THROW(scene->focusField("textEdit", "Notes:  end", 7));
  ASSERT_EQ(scene->dictateInto("textEdit", "Notes:  end", kSentence), "Notes: w1000 end") << app->log();
  EXPECT_TRUE(app->logged("Captured verified direct Accessibility target")) << app->log();
  EXPECT_TRUE(app->logged("event=key_command key=dictation phase=press")) << app->log();
  EXPECT_TRUE(scene->screenshot(screenshotFolder() / "inserted.png"));

  // The program itself still hands a key over, as the key sender does.
  EXPECT_TRUE(scene->key("--undo", "press", true));
  EXPECT_TRUE(waitUntil([&] { return window->state("textEdit").text == "Notes:  end"; }, 20s))
      << window->state("textEdit").text << "\n" << app->log();

  // Toggle starts and ends a dictation without a held key.
  const std::size_t starts = app->count("start_engine=whisper");
  // The indicator has gone with the inserted text's card.
  ASSERT_TRUE(waitUntil([&] { return scene->overlayHidden(); }, 20s)) << app->log();
  const auto before = scene->sway->pixels();
  EXPECT_TRUE(scene->key("--dictation", "toggle"));
  EXPECT_TRUE(waitUntil([&] { return app->count("start_engine=whisper") > starts; }, 20s)) << app->log();
  // The listening pill shows above the field's window, which keeps the focus.
  EXPECT_TRUE(waitUntil([&] { return scene->overlayChange(before, scene->sway->pixels()) > 0.5; }, 5s)) << app->log();
  EXPECT_TRUE(scene->screenshot(screenshotFolder() / "listening.png"));
  EXPECT_EQ(scene->sway->focusedProcess(), window->pid());
  scene->pulse->play(scene->pulse->speak(kSentence));
  EXPECT_TRUE(scene->key("--dictation", "toggle"));
  EXPECT_TRUE(waitUntil([&] { return window->state("textEdit").text == "Notes: w1000 end"; }, 90s))
      << window->state("textEdit").text << "\n" << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

TEST_F(DictationOnWaylandTest, SwaysBindingOfRightCtrlDrivesTheDictation) {
  ASSERT_NO_THROW(scene->focusField("lineEdit", "Notes:  end", 7));
  EXPECT_EQ(scene->dictateInto("lineEdit", "Notes:  end", kSentence, true), "Notes: w1000 end") << app->log();
  EXPECT_TRUE(app->logged("event=key_command key=dictation phase=release")) << app->log();
  // The key went to sway's binding, never to the focused field as well.
  EXPECT_EQ(window->state("lineEdit").text, "Notes: w1000 end");
  EXPECT_EQ(app->stop(), 0);
}

TEST_F(DictationOnWaylandTest, APasswordFieldReceivesNothing) {
  ASSERT_NO_THROW(scene->focusField("password", "", 0));
  const std::size_t starts = app->count("start_engine=whisper");
  scene->dictate(scene->pulse->speak(kSentence), false);
  // The capture right after the microphone opened finds a password field: the session fails at
  // once and nothing is recognized or inserted. A second press starts a new session.
  EXPECT_TRUE(scene->key("--dictation", "press"));
  EXPECT_TRUE(scene->key("--dictation", "release"));
  EXPECT_TRUE(waitUntil([&] { return app->count("start_engine=whisper") == starts + 2; }, 20s)) << app->log();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(window->state("password").text, "");
  for (const char* line : {"classification=inference_started", "Captured verified"})
    EXPECT_FALSE(app->logged(line)) << line << "\n" << app->log();
  EXPECT_EQ(app->stop(), 0);
}

// Real programs nobody here wrote, as native Wayland clients: a terminal without an
// accessibility tree and a GTK password dialog. The press is refused with its reason (logged),
// the key command still reports the key as applied, and the program stays responsive.
TEST_F(DictationOnWaylandTest, APressIntoATerminalWithoutATreeOrAPasswordDialogIsRefused) {
  struct Case {
    std::vector<std::string> command;
    const char* reason;
  };
  // foot runs the user's login shell unless told a command, and the scene's user (nobody) has
  // none: the window would close at once.
  const std::vector<Case> cases{{{"foot", "sh"}, "Refused the focused field at the press reason=security_status_unknown"},
                                {{"zenity", "--password"}, "Refused the focused field at the press reason=secure_or_protected_field"}};
  // Before any key came, the key tiles ask for a desktop binding (no portal here).
  EXPECT_TRUE(programShows(app->pid(), "Needs a desktop key binding")) << app->log();
  int tried = 0;
  for (const auto& c : cases) {
    if (testing::runCommand({"sh", "-c", "command -v " + c.command.front()}).status != 0) continue;
    ++tried;
    const pid_t target = testing::startCommand(c.command);
    ASSERT_GT(target, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
          scene->sway->focusProcess(target);
          return scene->sway->focusedProcess() == target;
        },
        20s))
        << c.command.front();
    std::this_thread::sleep_for(1s);
    // Without the indicator of the case before.
    ASSERT_TRUE(waitUntil([&] { return scene->overlayHidden(); }, 20s)) << app->log();
    const auto before = scene->sway->pixels();
    const std::size_t refusals = app->count(c.reason);
    EXPECT_TRUE(scene->key("--dictation", "press")) << c.command.front();
    EXPECT_TRUE(waitUntil([&] { return app->count(c.reason) > refusals; }, 5s)) << c.command.front() << "\n"
                                                                                 << app->log();
    // The refusal shows on the indicator above the program, which keeps the focus. The card
    // stays for about a second, so the output is looked at until it is there.
    EXPECT_TRUE(waitUntil([&] { return scene->overlayChange(before, scene->sway->pixels()) > 0.5; }, 5s))
        << c.command.front() << "\n" << app->log();
    EXPECT_TRUE(scene->screenshot(screenshotFolder() / ("refused-" + c.command.front() + ".png")));
    EXPECT_EQ(scene->sway->focusedProcess(), target) << c.command.front();
    EXPECT_TRUE(scene->key("--dictation", "release")) << c.command.front();
    // Still answering keys: nothing hangs behind the refusal.
    EXPECT_TRUE(scene->key("--undo", "press")) << c.command.front();
    EXPECT_FALSE(app->logged("Captured verified")) << app->log();
    testing::endProcessTree(target);
  }
  if (tried == 0) GTEST_SKIP() << "neither foot nor zenity is installed";
  // The main window: the last refusal, and a dictation tile that says the binding works, since
  // its keys came through it; the Conductor's, whose key never came, still asks for one.
  ASSERT_TRUE(waitUntil([&] { return scene->sway->command("[title=\"^KivVoice$\"] focus").has_value(); }, 10s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(programShows(app->pid(), "Shortcut ready (bound by the desktop)")) << app->log();
  EXPECT_TRUE(programShows(app->pid(), "Needs a desktop key binding")) << app->log();
  EXPECT_TRUE(scene->screenshot(screenshotFolder() / "refused-at-press.png"));
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// Editors people use, as native Wayland clients nobody here wrote. gedit: the sentence goes in
// at the caret and undo takes it out, with no hang behind its stream of events. KWrite (Qt 5)
// offers no EditableText, and Wayland has no paste route: nothing goes in, the keys keep
// answering. gnome-text-editor (GTK 4) is only reported: its text goes in, and GTK 4's
// accessibility refuses part of the exact undo, which then puts the caret back. Every row prints
// its measurement.
TEST_F(DictationOnWaylandTest, TheTextArrivesInRealWaylandEditors) {
  struct Case {
    const char* name;
    fs::path executable;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    enum class Expect { inserted, notInserted, reportOnly } expect;
  };
  using Expect = Case::Expect;
  const fs::path document = scene->session->folder() / "notes.txt";
  const std::vector<Case> cases{
      {"gedit", kGedit, {"GDK_BACKEND=wayland"}, {"--standalone", document.string()}, Expect::inserted},
      {"gnome-text-editor", "/usr/bin/gnome-text-editor", {"GDK_BACKEND=wayland"}, {"--standalone", document.string()},
       Expect::reportOnly},
      {"kwrite", "/usr/bin/kwrite", {"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}, {document.string()},
       Expect::notInserted},
  };
  auto& client = *scene->accessibility;
  int tried = 0;
  for (const auto& c : cases) {
    if (!fs::exists(c.executable)) continue;
    ++tried;
    writeFile(document, "");
    Program editor(c.executable, c.environment, scene->session->folder() / (std::string(c.name) + ".log"), c.arguments);
    auto focusedText = [&] { return focusedTextOf(client, editor.pid()); };
    const bool focused = focusEditor(editor, c.expect == Expect::reportOnly ? 20s : 60s);
    if (!focused) std::printf("wayland matrix: %s accessible_focus=no\n", c.name);
    if (c.expect != Expect::reportOnly) { EXPECT_TRUE(focused) << c.name << " never had an accessible focused field\n" << editor.log(); }
    if (!focused) continue;
    std::this_thread::sleep_for(1s);
    const auto released = scene->dictate(scene->pulse->speak(kSentence), false);
    const bool arrived = waitUntil([&] { return focusedText().value_or("").find("w1000") != std::string::npos; },
                                   c.expect == Expect::inserted ? 60s : 20s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
    std::printf("wayland matrix: %s inserted=%s release_to_text_ms=%.0f\n", c.name, arrived ? "yes" : "no", ms);
    if (c.expect != Expect::reportOnly) { EXPECT_EQ(arrived, c.expect == Expect::inserted) << c.name << "\n" << app->log(); }
    EXPECT_TRUE(scene->key("--undo", "press")) << c.name << " did not answer the undo key";
    if (arrived) {
      const bool undone = waitUntil([&] { return focusedText().value_or("x").empty(); },
                                    c.expect == Expect::inserted ? 20s : 5s);
      std::printf("wayland matrix: %s undone=%s\n", c.name, undone ? "yes" : "no");
      if (c.expect == Expect::inserted) { EXPECT_TRUE(undone) << c.name << "\n" << app->log(); }
      // An undo that gave up leaves a caret, not the inserted text selected for the next key to
      // replace.
      if (!undone) {
        std::optional<AccessibilityRange> selection;
        const bool caret = waitUntil(
            [&] {
              const auto focused =
                  client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
              if (!focused || !std::holds_alternative<AccessibilityElement>(*focused)) return false;
              const auto range = client.copyAttribute(std::get<AccessibilityElement>(*focused),
                                                      AccessibilityAttribute::selectedTextRange);
              if (!range || !std::holds_alternative<AccessibilityRange>(*range)) return false;
              selection = std::get<AccessibilityRange>(*range);
              return selection->length == 0;
            },
            5s);
        std::printf("wayland matrix: %s after_failed_undo selection=%lld+%lld\n", c.name,
                    static_cast<long long>(selection ? selection->location : -1),
                    static_cast<long long>(selection ? selection->length : -1));
        EXPECT_TRUE(caret) << c.name << " left the inserted text selected\n" << app->log();
      }
    }
    EXPECT_TRUE(scene->screenshot(screenshotFolder() / (std::string(c.name) + ".png")));
    editor.stop();
  }
  if (tried == 0) GTEST_SKIP() << "none of the editors is installed";
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

// The timing mode (DictationTiming.h) for gedit on sway, with the key as a user's binding of
// right Ctrl hands it over: the release runs the key sender (`KivVoiceKey --dictation release`),
// timed from the moment that command starts, as sway starts it when the key comes up.
// "key_handover" is the release until the program took it, a part of the capture's tail. Skipped,
// before any desktop starts, unless KIV_MATRIX_TIMING_RUNS asks for it.
class GeditTimingOnWaylandTest : public DictationOnWaylandTest {
 protected:
  void SetUp() override {
    if (DictationTiming::runs() == 0) GTEST_SKIP() << "timing mode only: KIV_MATRIX_TIMING_RUNS names the number of dictations";
    if (!fs::exists(kGedit)) GTEST_SKIP() << kGedit << " is not installed (scripts/setup.sh installs it)";
    DictationOnWaylandTest::SetUp();
  }
};

TEST_F(GeditTimingOnWaylandTest, RepeatedDictationTimes) {
  const fs::path document = scene->session->folder() / "notes.txt";
  writeFile(document, "Notes: ");
  Program gedit(kGedit, {"GDK_BACKEND=wayland"}, scene->session->folder() / "gedit.log", {"--standalone", document.string()});
  ASSERT_TRUE(focusEditor(gedit, 60s)) << gedit.log();
  // A person takes longer than this between the field and the key.
  std::this_thread::sleep_for(1s);
  auto text = [&] { return focusedTextOf(*scene->accessibility, gedit.pid()); };
  const fs::path wav = scene->pulse->speak(kSentence);
  DictationTiming timing("gedit-sway", "event=key_command key=dictation phase=release");
  for (int run = 0; run < DictationTiming::runs(); ++run) {
    // Counted from what the field holds, never from a moment its focus could not be read.
    std::optional<std::string> before;
    ASSERT_TRUE(waitUntil([&] { return (before = text()).has_value(); }, 10s)) << app->log();
    const std::size_t had = DictationTiming::occurrences(*before, "w1000");
    const auto dictate = [&] {
      scene->key("--dictation", "press");
      std::this_thread::sleep_for(300ms);
      scene->pulse->play(wav);
      std::this_thread::sleep_for(300ms);
      const Clock::time_point released = Clock::now();
      scene->key("--dictation", "release");
      return released;
    };
    timing.time(*app, dictate, [&] { return DictationTiming::occurrences(text().value_or(""), "w1000") > had; });
    // As the X11 matrix does between dictations.
    std::this_thread::sleep_for(1500ms);
  }
  EXPECT_EQ(timing.report(), 0) << app->log();
  EXPECT_TRUE(scene->screenshot(screenshotFolder() / "gedit-timing.png"));
  EXPECT_TRUE(app->running());
}

// Without an accessibility tree nobody can tell what has the focus or whether it asks for a
// password, and Wayland offers no other way to know: nothing is typed, neither into that
// program nor into the accessible one that had the focus before.
class DictationWithoutATreeOnWaylandTest : public DictationOnWaylandTest {
 protected:
  bool withHiddenProgram() const override { return true; }
};

TEST_F(DictationWithoutATreeOnWaylandTest, NothingIsTypedIntoAProgramNobodyCanSee) {
  ASSERT_NO_THROW(scene->focusField("textEdit", "Earlier:  end", 9));
  ASSERT_NO_THROW(scene->focusField("lineEdit", "Notes:  end", 7, true));
  testing::TargetWindow* hidden = scene->hidden.get();
  const std::size_t starts = app->count("start_engine=whisper");
  scene->dictate(scene->pulse->speak(kSentence), false);
  EXPECT_TRUE(waitUntil([&] { return app->count("start_engine=whisper") > starts; }, 20s)) << app->log();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(hidden->state("lineEdit").text, "Notes:  end");
  EXPECT_EQ(window->state("textEdit").text, "Earlier:  end");
  for (const char* line : {"Captured verified", "compatibility insertion event", "Automatic insertion"})
    EXPECT_FALSE(app->logged(line)) << line << "\n" << app->log();
  // The program's window tells why.
  EXPECT_TRUE(waitUntil([&] { return programShows(app->pid(), "security status could not be verified"); }, 20s))
      << app->log();
  ASSERT_TRUE(waitUntil([&] { return scene->sway->command("[title=\"^KivVoice$\"] focus").has_value(); }, 10s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(scene->screenshot(screenshotFolder() / "without-tree.png"));
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

}  // namespace
}  // namespace kiv
