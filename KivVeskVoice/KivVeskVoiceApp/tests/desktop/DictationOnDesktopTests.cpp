// Dictation on a real Linux desktop, as a user does it: the KivVoice program on a private X
// server with the session and accessibility buses and a private PulseAudio server, the Qt target
// window in front. The push-to-talk key goes down through XTest, an espeak-ng sentence plays into
// the null sink whose monitor is the microphone, the key comes up, and the recognized text
// (whisper.cpp on the generated test model, installed where a downloaded model goes and pinned
// by a test catalog) must appear in the focused field at its caret; the undo key takes it out.
#include "KivVeskVoice/Session/VoiceDictationSettings.h"
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "common/Sha256.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "speechruntime/tests/WhisperTestModel.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/PulseAudioTestServer.h"
#include "testsupport/TargetWindow.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The program laid out as a bundle of its own: the built program linked in, its information
// and resources copied, and a Whisper catalog whose pins are those of the generated model.
fs::path makeBundle(const fs::path& folder, const std::string& modelContent) {
  const fs::path built = fs::path(KIV_APP_PROGRAM).parent_path().parent_path();
  const fs::path bundle = folder / "KivVoice.app";
  fs::create_directories(bundle / "Contents" / "MacOS");
  std::error_code linked;
  fs::create_hard_link(KIV_APP_PROGRAM, bundle / "Contents" / "MacOS" / "KivVoice", linked);
  if (linked) fs::copy_file(KIV_APP_PROGRAM, bundle / "Contents" / "MacOS" / "KivVoice");
  fs::copy_file(built / "Info.json", bundle / "Contents" / "Info.json");
  fs::copy(built / "Resources", bundle / "Contents" / "Resources");
  nlohmann::json pins = {{"revision", kRevision},
                         {"byteCount", static_cast<std::int64_t>(modelContent.size())},
                         {"sha256", sha256Hex(modelContent)}};
  nlohmann::json catalog = {{"host", "localhost"}, {"owner", "kivtest"}, {"licenseHost", "localhost"}};
  for (const char* id : {"base-q5-1-multilingual", "small-q5-1-multilingual", "large-v3-turbo-q5-0-multilingual"})
    catalog["models"][id] = pins;
  const fs::path catalogFile = bundle / "Contents" / "Resources" / std::string(WhisperModelCatalog::kResourceName);
  fs::remove(catalogFile);
  writeFile(catalogFile, catalog.dump(2));
  return bundle;
}

// A program started with the test's environment plus `extra`, its output in `log`; ended by its
// process id.
class Program {
 public:
  Program(const fs::path& executable, const std::vector<std::string>& extra, const fs::path& log) : log_(log) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) pid_ = -1;
  }
  ~Program() { stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string log() const { return readFile(log_); }
  bool logged(const std::string& text) const { return count(text) > 0; }
  std::size_t count(const std::string& text) const {
    const std::string all = log();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
  }

  // SIGTERM, as a desktop ends a session; SIGKILL after 20 s. Returns the exit status.
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = -1;
    const auto deadline = Clock::now() + 20s;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
    return status;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

// Keys typed on the X server by key code, as a keyboard would.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (display_) XCloseDisplay(display_);
  }
  bool available() const {
    int event, error, major, minor;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  void down(KeySym key) { send(key, true); }
  void up(KeySym key) { send(key, false); }
  void chord(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys) down(key);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) up(*it);
  }

  // The process whose window has the keyboard: the `_NET_WM_PID` of the focus window or of its
  // nearest ancestor that has one.
  pid_t focusedProcess() {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    while (window != 0 && window != PointerRoot) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success && data && count == 1) {
        const pid_t pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
        return pid;
      }
      if (data) XFree(data);
      Window root, parent;
      Window* children = nullptr;
      unsigned int childCount = 0;
      if (!XQueryTree(display_, window, &root, &parent, &children, &childCount)) break;
      if (children) XFree(children);
      if (parent == root) break;
      window = parent;
    }
    return -1;
  }

 private:
  void send(KeySym key, bool pressed) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), pressed ? True : False, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(30ms);
  }
  Display* display_;
};

class DictationOnDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    session = std::make_unique<testing::DesktopSession>();
    // Accessibility on, as a user of assistive technology has it, before any program starts.
    // The test reads the focus through it as the program will.
    accessibility = std::make_unique<AtspiAccessibilityClient>([this]() -> std::optional<std::int32_t> {
      return window ? std::optional<std::int32_t>(window->pid()) : std::nullopt;
    });
    ASSERT_TRUE(accessibility->requestTrust());
    pulse = std::make_unique<testing::PulseAudioTestServer>();

    const fs::path model = session->folder() / "model.bin";
    test::writeWhisperTestModel(model);
    const std::string content = readFile(model);
    bundle = makeBundle(session->folder(), content);
    // Installed where the model manager keeps the recommended model; it verifies the pins itself.
    const fs::path data = std::getenv("XDG_DATA_HOME");
    writeFile(data / "KivVoice" / "Models" / "Whisper" / "ggml-small-q5_1.bin", content);
    // The user's settings: a rule on a word the model never says, and one on the model's own
    // identifier-like word, which no rule may change.
    JsonFilePreferencesStore settings(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice");
    settings.set(VoiceSettingsKeys::replacementRules, std::string("fox => cat\nw1000 => changed"));

    window = std::make_unique<testing::TargetWindow>();
    keyboard = std::make_unique<Keyboard>();
    ASSERT_TRUE(keyboard->available());
  }

  void TearDown() override {
    app.reset();
    keyboard.reset();
    window.reset();
    pulse.reset();
    accessibility.reset();
    session.reset();
  }

  void startApplication() {
    app = std::make_unique<Program>(bundle / "Contents" / "MacOS" / "KivVoice",
                                    std::vector<std::string>{"PULSE_SERVER=" + pulse->serverAddress()},
                                    session->folder() / "kivvoice.log");
    ASSERT_TRUE(waitUntil([&] { return app->logged("model_verified model=small-q5-1-multilingual"); }, 60s))
        << app->log();
    ASSERT_TRUE(waitUntil([&] { return app->logged("operation=startup"); }, 30s)) << app->log();
  }

  // The target field has focus again with `text` and the caret at `caret` (UTF-16 units), and
  // the accessibility bus says so too (it follows the window a little later).
  void focusField(const std::string& field, const std::string& text, int caret) {
    // The program's main window took the keyboard when it was shown (there is no window manager).
    ASSERT_TRUE(waitUntil(
        [&] {
          window->focus(field);
          if (keyboard->focusedProcess() != window->pid() || !window->state(field).focused) return false;
          auto focused =
              accessibility->copyAttribute(accessibility->systemWideElement(), AccessibilityAttribute::focusedUIElement);
          return focused && std::holds_alternative<AccessibilityElement>(*focused) &&
                 accessibility->processIdentifier(std::get<AccessibilityElement>(*focused)) == window->pid();
        },
        20s))
        << field << " never had focus";
    window->setText(field, text);
    window->select(field, caret, 0);
    // A press in the first instants after the focus came back was sometimes not seen by the
    // program (see the closing note); a person takes longer than this.
    std::this_thread::sleep_for(1s);
  }

  // Holds right Ctrl (the push-to-talk key) while `sentence` plays into the microphone.
  void dictate(const std::string& sentence) {
    const fs::path wav = pulse->speak(sentence);
    keyboard->down(XK_Control_R);
    std::this_thread::sleep_for(300ms);
    pulse->play(wav);
    std::this_thread::sleep_for(300ms);
    keyboard->up(XK_Control_R);
  }

  // Dictates into `field` until the text appears or three tries are used up. The program gives
  // every question to another program 0.1 s; on a machine loaded far past its cores the target
  // can answer later, and the program then reports that it found no focused field and keeps the
  // result ready instead: that try is repeated. Returns the field's text.
  std::string dictateInto(const std::string& field, const std::string& before, const std::string& sentence) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::size_t missed = app->count("Final target recovery unavailable reason=no_focused_element");
      dictate(sentence);
      waitUntil(
          [&] {
            return window->state(field).text != before ||
                   app->count("Final target recovery unavailable reason=no_focused_element") > missed;
          },
          90s);
      if (window->state(field).text != before) break;
    }
    return window->state(field).text;
  }

  std::unique_ptr<testing::DesktopSession> session;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  std::unique_ptr<testing::PulseAudioTestServer> pulse;
  std::unique_ptr<testing::TargetWindow> window;
  std::unique_ptr<Program> app;
  std::unique_ptr<Keyboard> keyboard;
  fs::path bundle;
};

TEST_F(DictationOnDesktopTest, TheRecognizedTextAppearsAtTheCaretAndTheUndoKeyTakesItOut) {
  startApplication();
  focusField("textEdit", "Notes:  end", 7);
  ASSERT_EQ(dictateInto("textEdit", "Notes:  end", "The quick brown fox jumps over the lazy dog."), "Notes: w1000 end")
      << app->log();
  EXPECT_TRUE(app->logged("Captured verified direct Accessibility target")) << app->log();

  // Option-Shift-Space is Alt+Shift+Space here.
  keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space});
  EXPECT_TRUE(waitUntil([&] { return window->state("textEdit").text == "Notes:  end"; }, 20s))
      << window->state("textEdit").text << "\n" << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stop(), 0);
}

const std::string kSentence = "The quick brown fox jumps over the lazy dog.";

TEST_F(DictationOnDesktopTest, APasswordFieldReceivesNothing) {
  startApplication();
  focusField("password", "", 0);
  dictate(kSentence);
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
  startApplication();
  focusField("textEdit", "Notes:  end", 7);
  const fs::path wav = pulse->speak(kSentence);
  keyboard->down(XK_Control_R);
  std::this_thread::sleep_for(300ms);
  pulse->play(wav);
  window.reset();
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

  window = std::make_unique<testing::TargetWindow>();
  focusField("textEdit", "Notes:  end", 7);
  EXPECT_EQ(dictateInto("textEdit", "Notes:  end", kSentence), "Notes: w1000 end") << app->log();
  EXPECT_EQ(app->stop(), 0);
}

TEST_F(DictationOnDesktopTest, WhenPulseAudioStopsTheSessionEndsAndTheProgramRuns) {
  startApplication();
  focusField("textEdit", "Notes:  end", 7);
  keyboard->down(XK_Control_R);
  ASSERT_TRUE(waitUntil([&] { return app->logged("Captured verified direct Accessibility target"); }, 20s))
      << app->log();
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

}  // namespace
}  // namespace kiv
