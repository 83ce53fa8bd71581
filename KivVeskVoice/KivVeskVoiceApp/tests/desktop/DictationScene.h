#pragma once
// The desktop a dictation scene runs on, for the tests and the benchmark: the KivVoice program
// on a private X server with the session and accessibility buses and a private PulseAudio
// server, the Qt target window in front, keys through XTest. The recognizer is whisper.cpp on
// the generated test model, installed where a downloaded model goes and pinned by a test
// catalog in a copy of the program's bundle; the user's rules are in the real settings file.
// Needs KIV_APP_PROGRAM, the built program. Every server and program is ended by its own id.
#include "KivVeskVoice/Session/VoiceDictationSettings.h"
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "common/Sha256.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "speechruntime/tests/WhisperTestModel.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ProgramEnvironment.h"
#include "testsupport/PulseAudioTestServer.h"
#include "testsupport/TargetWindow.h"

#include <atspi/atspi.h>

// Qt's picture headers before Xlib's (which defines Status, a name Qt uses), whichever scene's
// source the unity build puts first.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::testing::desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The program laid out as a bundle of its own: the built program and key sender linked in, its information
// and resources copied, and a Whisper catalog whose pins are those of the generated model.
inline fs::path makeBundle(const fs::path& folder, const std::string& modelContent) {
  const fs::path built = fs::path(KIV_APP_PROGRAM).parent_path().parent_path();
  const fs::path bundle = folder / "KivVoice.app";
  fs::create_directories(bundle / "Contents" / "MacOS");
  std::error_code linked;
  fs::create_hard_link(KIV_APP_PROGRAM, bundle / "Contents" / "MacOS" / "KivVoice", linked);
  if (linked) fs::copy_file(KIV_APP_PROGRAM, bundle / "Contents" / "MacOS" / "KivVoice");
  // With the key sender that the desktop's key bindings run.
  const fs::path sender = fs::path(KIV_APP_PROGRAM).parent_path() / "KivVoiceKey";
  fs::create_hard_link(sender, bundle / "Contents" / "MacOS" / "KivVoiceKey", linked);
  if (linked) fs::copy_file(sender, bundle / "Contents" / "MacOS" / "KivVoiceKey");
  fs::copy_file(built / "Info.json", bundle / "Contents" / "Info.json");
  // The inference libraries and CPU modules lie beside the bundle, as in an install; the build
  // tree keeps them in lib/kivvoice/.
  for (const auto& entry : fs::directory_iterator(built.parent_path().parent_path().parent_path() / "lib/kivvoice")) {
    const fs::path to = folder / entry.path().filename();
    std::error_code same;
    fs::create_hard_link(entry.path(), to, same);
    if (same) fs::copy_file(entry.path(), to);
  }
  // With its folders: the English table in en.lproj holds the program's Linux wording.
  fs::copy(built / "Resources", bundle / "Contents" / "Resources", fs::copy_options::recursive);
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

// Whether a label or other element of process `pid` has a name that holds `text`, as
// assistive technology reads the program's windows.
inline bool programShows(pid_t pid, const std::string& text) {
  std::function<bool(AtspiAccessible*, int)> search = [&](AtspiAccessible* node, int depth) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(node, &error);
    if (error) g_clear_error(&error);
    const bool found = name && std::string(name).find(text) != std::string::npos;
    g_free(name);
    if (found) return true;
    if (depth > 40) return false;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error) g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
      if (error) g_clear_error(&error);
      if (!child) continue;
      const bool inChild = search(child, depth + 1);
      g_object_unref(child);
      if (inChild) return true;
    }
    return false;
  };
  atspi_init();
  AtspiAccessible* desktop = atspi_get_desktop(0);
  GError* error = nullptr;
  bool found = false;
  const gint count = atspi_accessible_get_child_count(desktop, &error);
  for (gint i = 0; i < count && !found; ++i) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
    if (error) g_clear_error(&error);
    if (!application) continue;
    if (atspi_accessible_get_process_id(application, &error) == guint(pid)) found = search(application, 0);
    if (error) g_clear_error(&error);
    g_object_unref(application);
  }
  g_object_unref(desktop);
  return found;
}

// A program started with `arguments` and the test's environment plus `extra`, its output in
// `log`; ended by its process id.
class Program {
 public:
  Program(const fs::path& executable, const std::vector<std::string>& extra, const fs::path& log,
          std::vector<std::string> arguments = {})
      : log_(log) {
    ProgramEnvironment environment("debug", extra);
    arguments.insert(arguments.begin(), executable.string());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string program = executable.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environment.pointers());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) pid_ = -1;
  }
  ~Program() { stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string log() const { return readFile(log_); }
  bool logged(const std::string& text) const { return count(text) > 0; }
  std::size_t count(const std::string& text) const {
    const std::string all = log();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
  }

  // The figure of the program's last latency line for `stage` ("stage=NAME elapsed_ms=..."); "none"
  // without one.
  std::string lastStage(const std::string& stage) const {
    const std::string all = log();
    const std::string mark = "stage=" + stage + " elapsed_ms=";
    const std::size_t at = all.rfind(mark);
    if (at == std::string::npos) return "none";
    const std::size_t from = at + mark.size();
    return all.substr(from, all.find('\n', from) - from);
  }

  // Waits for the program to end by itself: its exit status, or none when it ran past `limit`
  // (it then goes on).
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    int status = -1;
    const auto deadline = Clock::now() + limit;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  // When the key went up to the X server; the pause after it is not part of the user's wait.
  Clock::time_point up(KeySym key) { return send(key, false); }
  void chord(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys) down(key);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) up(*it);
  }

  // The window that has the keyboard.
  unsigned long focusedWindow() {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    return window;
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
  Clock::time_point send(KeySym key, bool pressed) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), pressed ? True : False, CurrentTime);
    XFlush(display_);
    const Clock::time_point sent = Clock::now();
    std::this_thread::sleep_for(30ms);
    return sent;
  }
  Display* display_;
};

// The text of the element that has the focus, as assistive technology reads it, while that
// element belongs to `pid`; none otherwise.
inline std::optional<std::string> focusedTextOf(AtspiAccessibilityClient& client, pid_t pid) {
  const auto focused = client.copyAttribute(client.systemWideElement(), AccessibilityAttribute::focusedUIElement);
  if (!focused || !std::holds_alternative<AccessibilityElement>(*focused)) return std::nullopt;
  const auto element = std::get<AccessibilityElement>(*focused);
  if (client.processIdentifier(element) != pid) return std::nullopt;
  const auto value = client.copyAttribute(element, AccessibilityAttribute::value);
  if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
  return std::get<std::string>(*value);
}

// The scene: servers, the target window and the keyboard when made; the program on start().
// Throws std::runtime_error when a part cannot be had.
class DictationScene {
 public:
  // Without `windowExposesTree` the target window is an application that shows assistive
  // technology nothing: it starts before accessibility is turned on. `realModel` names a Whisper
  // model file installed in place of the generated one. `toolkit` picks the Qt target window or
  // the GTK 3 one. `makeWindow`, when given, makes the target window instead, once the servers
  // and the user's files are there; one that makes none leaves the test to bring its own
  // application.
  explicit DictationScene(bool windowExposesTree = true, const fs::path& realModel = {},
                          TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt,
                          const std::function<std::unique_ptr<TargetWindow>()>& makeWindow = {})
      : windowExposesTree_(windowExposesTree) {
    session = std::make_unique<DesktopSession>();
    if (!windowExposesTree_) window = std::make_unique<TargetWindow>(false);
    // Accessibility on, as a user of assistive technology has it, before the other programs
    // start. The scene reads the focus through it as the program will.
    accessibility = std::make_unique<AtspiAccessibilityClient>([this]() -> std::optional<std::int32_t> {
      return window ? std::optional<std::int32_t>(window->pid()) : std::nullopt;
    });
    if (!accessibility->requestTrust()) throw std::runtime_error("the accessibility bus does not answer");
    pulse = std::make_unique<PulseAudioTestServer>();

    fs::path model = realModel;
    if (model.empty()) {
      model = session->folder() / "model.bin";
      test::writeWhisperTestModel(model);
    }
    const std::string content = readFile(model);
    if (content.empty()) throw std::runtime_error("no model in " + model.string());
    bundle = makeBundle(session->folder(), content);
    // Installed where the model manager keeps the recommended model; it verifies the pins itself.
    const fs::path data = std::getenv("XDG_DATA_HOME");
    writeFile(data / "KivVoice" / "Models" / "Whisper" / "ggml-small-q5_1.bin", content);
    // The user's settings: a rule on a word the generated model never says, and one on its own
    // identifier-like word, which no rule may change.
    JsonFilePreferencesStore settings(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice");
    settings.set(VoiceSettingsKeys::replacementRules, std::string("fox => cat\nw1000 => changed"));

    if (windowExposesTree_) window = makeWindow ? makeWindow() : std::make_unique<TargetWindow>(true, toolkit);
    keyboard = std::make_unique<Keyboard>();
    if (!keyboard->available()) throw std::runtime_error("no XTest on the X server");
  }

  ~DictationScene() {
    app.reset();
    keyboard.reset();
    window.reset();
    pulse.reset();
    accessibility.reset();
    session.reset();
  }

  // Starts the program and waits until its model is verified, its keys are registered and its
  // main window is up and brought forward (half a second after launch). The window takes the
  // keyboard when it is mapped and again when brought forward (there is no window manager),
  // which on a busy machine can be well after start-up was logged: a field focused before that
  // loses the focus again, and the dictation that follows has no target.
  void start() {
    app = std::make_unique<Program>(bundle / "Contents" / "MacOS" / "KivVoice",
                                    std::vector<std::string>{"PULSE_SERVER=" + pulse->serverAddress()},
                                    session->folder() / "kivvoice.log");
    if (!waitUntil([&] { return app->logged("model_verified model=small-q5-1-multilingual"); }, 60s) ||
        !waitUntil([&] { return app->logged("operation=startup"); }, 30s) ||
        !waitUntil([&] { return app->logged("event=main_window_presented"); }, 30s))
      throw std::runtime_error("the program did not start:\n" + app->log());
    if (!waitUntil([&] { return keyboard->focusedProcess() == app->pid(); }, 30s))
      throw std::runtime_error("the program's main window never took the keyboard:\n" + app->log());
  }

  // The target field has focus again with `text` and the caret at `caret` (UTF-16 units), and
  // the accessibility bus says so too (it follows the window a little later).
  void focusField(const std::string& field, const std::string& text, int caret) {
    // The program's main window took the keyboard when it was shown (there is no window manager).
    const bool focused = waitUntil(
        [&] {
          window->focus(field);
          if (keyboard->focusedProcess() != window->pid() || !window->state(field).focused) return false;
          if (!windowExposesTree_) return true;
          auto element =
              accessibility->copyAttribute(accessibility->systemWideElement(), AccessibilityAttribute::focusedUIElement);
          return element && std::holds_alternative<AccessibilityElement>(*element) &&
                 accessibility->processIdentifier(std::get<AccessibilityElement>(*element)) == window->pid();
        },
        20s);
    if (!focused) throw std::runtime_error(field + " never had focus");
    window->setText(field, text);
    window->select(field, caret, 0);
    // A press in the first instants after the focus came back was sometimes not seen by the
    // program; a person takes longer than this.
    std::this_thread::sleep_for(1s);
  }

  // Holds right Ctrl (the push-to-talk key) while `wav` plays into the microphone. Returns the
  // moment the key went up.
  Clock::time_point dictate(const fs::path& wav) {
    keyboard->down(XK_Control_R);
    std::this_thread::sleep_for(300ms);
    pulse->play(wav);
    std::this_thread::sleep_for(300ms);
    return keyboard->up(XK_Control_R);
  }
  void dictate(const std::string& sentence) { dictate(pulse->speak(sentence)); }

  // Dictates into `field` and waits until its text changes or the program reports that it found
  // no field. Returns the field's text.
  std::string dictateInto(const std::string& field, const std::string& before, const std::string& sentence) {
    const std::string missed = "Final target recovery unavailable reason=no_focused_element";
    const std::size_t missedBefore = app->count(missed);
    dictate(sentence);
    waitUntil([&] { return window->state(field).text != before || app->count(missed) > missedBefore; }, 90s);
    return window->state(field).text;
  }

  std::unique_ptr<DesktopSession> session;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  std::unique_ptr<PulseAudioTestServer> pulse;
  std::unique_ptr<TargetWindow> window;
  std::unique_ptr<Program> app;
  std::unique_ptr<Keyboard> keyboard;
  fs::path bundle;

 private:
  bool windowExposesTree_;
};

}  // namespace kiv::testing::desktop
