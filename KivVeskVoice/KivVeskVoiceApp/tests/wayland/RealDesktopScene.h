#pragma once
// The real desktops' scene the dictation tests share (GNOME Shell, KWin): the buses, the
// program's bundle with the generated model, accessibility on, the private sound server and the
// desktop the test starts; one row of the tables dictates into an editor and runs the undo key.
// Include after gtest: Xlib defines None and Bool.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/ProgramTree.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/WaylandDictationScene.h"
#include "testsupport/KWinCompositor.h"

namespace kiv::testing::desktop {

inline const std::string kDesktopSentence = "The quick brown fox jumps over the lazy dog.";

// Screenshots kept after the test for a person to look at.
inline fs::path desktopShotFolder() {
  const fs::path folder = fs::temp_directory_path() / ("kivvoice-desktop-screenshots-" + std::to_string(::geteuid()));
  fs::create_directories(folder);
  return folder;
}

// What both desktops share: the buses with dconf settings, the program's bundle with the
// generated model, accessibility on, and the private sound server. The desktop itself is made
// by `startDesktop` between the buses and the rest, so that everything after joins it; it ends
// before the buses do.
class RealDesktopScene {
 public:
  explicit RealDesktopScene(const std::function<std::shared_ptr<void>(const fs::path& program)>& startDesktop) {
    session = std::make_unique<DesktopSession>(DesktopSession::Options{.xServer = false, .settingsInMemory = false});
    const std::string model = (session->folder() / "model.bin").string();
    test::writeWhisperTestModel(model);
    const std::string content = readFile(model);
    bundle = makeBundle(session->folder(), content);
    program = bundle / "Contents" / "MacOS" / "KivVoice";
    writeFile(fs::path(std::getenv("XDG_DATA_HOME")) / "KivVoice" / "Models" / "Whisper" / "ggml-small-q5_1.bin",
              content);
    desktop_ = startDesktop(program);
    accessibility = std::make_unique<AtspiAccessibilityClient>();
    if (!accessibility->requestTrust()) throw std::runtime_error("the accessibility bus does not answer");
    pulse = std::make_unique<PulseAudioTestServer>();
  }
  ~RealDesktopScene() {
    app.reset();
    pulse.reset();
    accessibility.reset();
    desktop_.reset();
  }

  // `language`: the program's LANG, when not the test's own.
  void start(const std::string& language = {}) {
    std::vector<std::string> environment{"PULSE_SERVER=" + pulse->serverAddress()};
    if (!language.empty()) environment.push_back("LANG=" + language);
    app.reset();
    app = std::make_unique<Program>(program, environment,
                                    session->folder() / (language.empty() ? "kivvoice.log" : "kivvoice-" + language + ".log"));
    if (!waitUntil([&] { return app->logged("model_verified model=small-q5-1-multilingual"); }, 60s) ||
        !waitUntil([&] { return app->logged("event=main_window_presented"); }, 30s))
      throw std::runtime_error("the program did not start:\n" + app->log());
    if (!app->logged("event=display_server kind=wayland qt_platform=wayland"))
      throw std::runtime_error("the program did not start on Wayland:\n" + app->log());
  }

  // Runs the key sender beside the program, as a desktop binding does.
  bool key(const std::string& option, const std::string& phase) {
    return testing::runCommand({(program.parent_path() / "KivVoiceKey").string(), option, phase}).status == 0;
  }

  // Starts `executable` on `document` and waits until its focused element shows text to
  // assistive technology; none when it never does. `whenNotShown` then runs while the editor
  // still does, to say what the desktop shows of it.
  std::unique_ptr<Program> openEditor(const char* name, const fs::path& executable, std::vector<std::string> environment,
                                      const fs::path& document,
                                      const std::function<void(const Program&)>& whenNotShown = {}) {
    writeFile(document, "");
    auto editor = std::make_unique<Program>(executable, std::move(environment),
                                            session->folder() / (std::string(name) + ".log"),
                                            std::vector<std::string>{document.string()});
    if (!waitUntil([&] { return focusedTextOf(*accessibility, editor->pid()).has_value(); }, 60s)) {
      // Said here, since the caller only learns that it failed.
      std::printf("%s never showed a focused text (still running: %s); its output:\n%s\n", name,
                  editor->running() ? "yes" : "no", editor->log().c_str());
      if (whenNotShown) whenNotShown(*editor);
      return nullptr;
    }
    std::this_thread::sleep_for(1s);
    return editor;
  }

  // What the program's log says of the insertions so far, to tell the route a row took.
  struct Routes {
    std::size_t direct, inputMethod, paste;
  };
  Routes routes() const {
    return {app->count("Captured verified direct Accessibility target"),
            app->count("Submitted one authenticated input-method insertion"),
            app->count("compatibility insertion event")};
  }
  std::string routeSince(const Routes& before) const {
    const Routes now = routes();
    if (now.paste > before.paste) return "paste";
    if (now.direct > before.direct) return "atspi";
    if (now.inputMethod > before.inputMethod) return "input-method";
    return "none";
  }

  std::unique_ptr<DesktopSession> session;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  std::unique_ptr<PulseAudioTestServer> pulse;
  std::unique_ptr<Program> app;
  fs::path bundle;
  fs::path program;

 private:
  std::shared_ptr<void> desktop_;
};

// Gives `field` of the test window the keyboard focus, and waits until the program can see it
// over the accessibility bus.
inline bool focusTestWindowField(RealDesktopScene& scene, testing::TargetWindow& window, const std::string& field) {
  const bool focused = waitUntil(
      [&] {
        window.focus(field);
        return window.state(field).focused && focusedTextOf(*scene.accessibility, window.pid()).has_value();
      },
      30s);
  // The focus event reaches the program over the accessibility bus; a person takes longer.
  if (focused) std::this_thread::sleep_for(1s);
  return focused;
}

// One row of the tables: dictates with `hold` (which returns when the key came up) into the
// editor's focused text, then runs the undo key.
struct EditorRow {
  std::string route;
  bool arrived = false;
  bool once = false;
  bool undone = false;
  double releaseToTextMs = 0;
  std::string text;
};

inline EditorRow dictateIntoEditor(RealDesktopScene& scene, pid_t editor, const std::function<Clock::time_point()>& hold) {
  EditorRow row;
  const auto routes = scene.routes();
  const auto released = hold();
  row.arrived = waitUntil(
      [&] { return focusedTextOf(*scene.accessibility, editor).value_or("").find("w1000") != std::string::npos; }, 60s);
  row.releaseToTextMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
  // Whatever else was on its way has arrived.
  std::this_thread::sleep_for(2s);
  row.text = focusedTextOf(*scene.accessibility, editor).value_or("");
  row.route = scene.routeSince(routes);
  const auto first = row.text.find("w1000");
  row.once = first != std::string::npos && row.text.find("w1000", first + 1) == std::string::npos;
  EXPECT_TRUE(scene.key("--undo", "press")) << "the undo key was not answered";
  if (row.arrived)
    row.undone = waitUntil([&] { return focusedTextOf(*scene.accessibility, editor).value_or("x").empty(); }, 20s);
  return row;
}

inline void printRow(const char* desktop, const char* program, const EditorRow& row) {
  std::printf("desktop matrix: %s %s arrived=%s once=%s route=%s release_to_text_ms=%.0f undo=%s\n", desktop, program,
              row.arrived ? "yes" : "no", row.once ? "yes" : "no", row.route.c_str(), row.releaseToTextMs,
              row.undone ? "yes" : "no");
}

// KWin with the program's desktop entry as the install writes it: KWin grants the paste
// keystroke and its window-management protocol to the executable it names. `kwin` is set to it.
inline std::unique_ptr<RealDesktopScene> kwinScene(KWinCompositor*& kwin) {
  return std::make_unique<RealDesktopScene>([&](const fs::path& program) {
    writeFile(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "com.kivvoice.app.desktop",
              "[Desktop Entry]\nType=Application\nName=KivVoice\nExec=" + fs::canonical(program).string() +
                  "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n");
    auto desktop = std::make_shared<KWinCompositor>(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "kwin");
    kwin = desktop.get();
    return desktop;
  });
}

// Holds Ctrl+Alt+Space, the dictation key the program asked KWin's portal for, while the
// sentence plays; returns when the key came up.
inline Clock::time_point holdKWinDictationKey(RealDesktopScene& scene, const KWinCompositor& kwin) {
  const fs::path wav = scene.pulse->speak(kDesktopSentence);
  const auto hold = std::chrono::duration_cast<std::chrono::milliseconds>(900ms + WaylandDictationScene::wavDuration(wav));
  const pid_t typing = kwin.startKeys({"+29", "+56", "+57", "s" + std::to_string(hold.count()), "-57", "-56", "-29"});
  std::this_thread::sleep_for(600ms);
  scene.pulse->play(wav);
  EXPECT_TRUE(kwin.finishKeys(typing));
  return Clock::now();
}

}  // namespace kiv::testing::desktop
