#pragma once
// What the tests on GNOME Shell and KWin share: the buses with dconf settings, the program's
// bundle with the generated model, accessibility on, the private sound server, and the folder
// their screenshots are kept in.
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/WaylandDictationScene.h"

namespace kiv {

using namespace kiv::testing::desktop;
using kiv::testing::DesktopSession;
using kiv::testing::PulseAudioTestServer;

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
  // assistive technology; none when it never does.
  std::unique_ptr<Program> openEditor(const char* name, const fs::path& executable, std::vector<std::string> environment,
                                      const fs::path& document) {
    writeFile(document, "");
    auto editor = std::make_unique<Program>(executable, std::move(environment),
                                            session->folder() / (std::string(name) + ".log"),
                                            std::vector<std::string>{document.string()});
    if (!waitUntil([&] { return focusedTextOf(*accessibility, editor->pid()).has_value(); }, 60s)) {
      // Said here, since the caller only learns that it failed.
      std::printf("%s never showed a focused text (still running: %s); its output:\n%s\n", name,
                  editor->running() ? "yes" : "no", editor->log().c_str());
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

}  // namespace kiv
