#pragma once
// The desktop a Wayland dictation scene runs on, for the tests and the benchmark: a headless
// sway with the session and accessibility buses and a private PulseAudio server, no X server,
// the KivVoice program and the Qt target window as native Wayland clients. Keys reach the
// program as a compositor's key binding would hand them over: through its key options, run
// directly or by sway's binding of right Ctrl, whose key goes down and up through the virtual
// keyboard. Everything runs as one unprivileged user (sway refuses root). The recognizer is
// whisper.cpp on the generated test model, as in the X11 scene. Needs KIV_APP_PROGRAM.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "testsupport/SwayCompositor.h"

#include <array>
#include <cstdio>

namespace kiv::testing::desktop {

// Screenshots of the scene, kept after the test for a person to look at; one folder per user,
// since the tests run as nobody under root.
inline fs::path screenshotFolder() {
  const fs::path folder = fs::temp_directory_path() / ("kivvoice-wayland-screenshots-" + std::to_string(::geteuid()));
  fs::create_directories(folder);
  return folder;
}

class WaylandDictationScene {
 public:
  // With `withHiddenProgram` a second target window shows assistive technology nothing: it
  // starts before accessibility is turned on. `makeWindow`, when given, makes the target window
  // instead of the Qt one, once the servers and the user's files are there. Throws
  // std::runtime_error when a part cannot be had.
  explicit WaylandDictationScene(bool withHiddenProgram = false,
                                 const std::function<std::unique_ptr<TargetWindow>()>& makeWindow = {}) {
    session = std::make_unique<DesktopSession>(DesktopSession::Options{.xServer = false});
    const std::string model = (session->folder() / "model.bin").string();
    test::writeWhisperTestModel(model);
    const std::string content = readFile(model);
    bundle = makeBundle(session->folder(), content);
    program = bundle / "Contents" / "MacOS" / "KivVoice";
    keySender = bundle / "Contents" / "MacOS" / "KivVoiceKey";
    const fs::path data = std::getenv("XDG_DATA_HOME");
    writeFile(data / "KivVoice" / "Models" / "Whisper" / "ggml-small-q5_1.bin", content);
    JsonFilePreferencesStore settings(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice");
    settings.set(VoiceSettingsKeys::replacementRules, std::string("fox => cat\nw1000 => changed"));

    // Right Ctrl held is the dictation key, as the program's own default is on X11; the bindings
    // run the key sender, as the documentation says.
    const std::string key = keySender.string();
    sway = std::make_unique<SwayCompositor>(session->folder() / "sway",
                                            "bindsym --no-repeat Control_R exec " + key + " --dictation press\n"
                                            "bindsym --release Control_R exec " + key + " --dictation release\n");
    if (withHiddenProgram) hidden = std::make_unique<TargetWindow>(false);
    // Accessibility on, as a user of assistive technology has it, before the other programs start.
    accessibility = std::make_unique<AtspiAccessibilityClient>();
    if (!accessibility->requestTrust()) throw std::runtime_error("the accessibility bus does not answer");
    pulse = std::make_unique<PulseAudioTestServer>();
    window = makeWindow ? makeWindow() : std::make_unique<TargetWindow>();
  }

  ~WaylandDictationScene() {
    app.reset();
    window.reset();
    hidden.reset();
    pulse.reset();
    accessibility.reset();
    sway.reset();
    session.reset();
  }

  // Starts the program and waits until it runs natively, its model is verified and its main
  // window is up (sway gives a new window the focus).
  void start() {
    app = std::make_unique<Program>(program, std::vector<std::string>{"PULSE_SERVER=" + pulse->serverAddress()},
                                    session->folder() / "kivvoice.log");
    if (!waitUntil([&] { return app->logged("model_verified model=small-q5-1-multilingual"); }, 60s) ||
        !waitUntil([&] { return app->logged("operation=startup"); }, 30s) ||
        !waitUntil([&] { return app->logged("event=main_window_presented"); }, 30s))
      throw std::runtime_error("the program did not start:\n" + app->log());
    if (!app->logged("event=display_server kind=wayland qt_platform=wayland"))
      throw std::runtime_error("the program did not start on Wayland:\n" + app->log());
    if (!waitUntil([&] { return sway->focusedProcess() == app->pid(); }, 30s))
      throw std::runtime_error("the program's main window never had the focus:\n" + app->log());
  }

  // The target field has the focus with `text` and the caret at `caret` (UTF-16 units); in the
  // window without a tree when `inHidden`.
  void focusField(const std::string& field, const std::string& text, int caret, bool inHidden = false) {
    TargetWindow& target = inHidden ? *hidden : *window;
    const bool focused = waitUntil(
        [&] {
          sway->focusProcess(target.pid());
          target.focus(field);
          return sway->focusedProcess() == target.pid() && target.state(field).focused;
        },
        20s);
    if (!focused) throw std::runtime_error(field + " never had focus");
    target.setText(field, text);
    target.select(field, caret, 0);
    // The focus event reaches the program over the accessibility bus; a person takes longer.
    std::this_thread::sleep_for(1s);
  }

  // Runs the key sender, as a compositor binding does; with `throughProgram`, the program's own
  // key option.
  bool key(const std::string& option, const std::string& phase, bool throughProgram = false) {
    return runCommand({(throughProgram ? program : keySender).string(), option, phase}).status == 0;
  }

  // Holds the dictation key (through the key options, or through sway's binding of right Ctrl
  // typed on the virtual keyboard) while `wav` plays. Returns when the key came up.
  Clock::time_point dictate(const fs::path& wav, bool throughBinding) {
    if (!throughBinding) {
      key("--dictation", "press");
      std::this_thread::sleep_for(300ms);
      pulse->play(wav);
      std::this_thread::sleep_for(300ms);
      key("--dictation", "release");
      return Clock::now();
    }
    // The key is held by one run of wtype, for as long as the sentence plays and a little more.
    const auto hold = std::chrono::duration_cast<std::chrono::milliseconds>(600ms + wavDuration(wav));
    const pid_t typing = sway->startTyping({"-P", "Control_R", "-s", std::to_string(hold.count()), "-p", "Control_R"});
    std::this_thread::sleep_for(300ms);
    pulse->play(wav);
    sway->finishTyping(typing);
    return Clock::now();
  }

  // How long a 16-bit PCM WAV file plays: its data over its byte rate.
  static std::chrono::duration<double> wavDuration(const fs::path& wav) {
    const std::string bytes = readFile(wav);
    if (bytes.size() < 44) return 0s;
    std::uint32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 28, 4);
    return std::chrono::duration<double>(rate ? double(bytes.size() - 44) / rate : 0.0);
  }

  // Dictates into `field` and waits until its text changes or the session ends without
  // inserting. Returns the field's text.
  std::string dictateInto(const std::string& field, const std::string& before, const std::string& sentence,
                          bool throughBinding = false) {
    const std::size_t ended = sessionEnds();
    dictate(pulse->speak(sentence), throughBinding);
    waitUntil([&] { return window->state(field).text != before || sessionEnds() > ended; }, 90s);
    return window->state(field).text;
  }

  // Sessions that came to an end without an insertion (or whose insertion failed).
  std::size_t sessionEnds() const {
    return app->count("Final target recovery unavailable") + app->count("Automatic insertion failed");
  }

  // The whole output as PNG in `path` (grim, through the compositor).
  bool screenshot(const fs::path& path) const { return runCommand({"grim", path.string()}).status == 0; }

  // Where the program last put the overlay's layer surface (left, top, width, height in output
  // pixels), from its log; none before it showed.
  std::optional<std::array<int, 4>> overlayFrame() const {
    const std::string log = app->log();
    const auto at = log.rfind("event=overlay_layer_frame ");
    if (at == std::string::npos) return std::nullopt;
    std::array<int, 4> frame{};
    if (std::sscanf(log.c_str() + at, "event=overlay_layer_frame left=%d top=%d width=%d height=%d", &frame[0],
                    &frame[1], &frame[2], &frame[3]) != 4)
      return std::nullopt;
    return frame;
  }

  // Whether the overlay's layer surface is not on screen now.
  bool overlayHidden() const {
    return app->count("event=overlay_layer_surface shown=true") == app->count("event=overlay_layer_surface shown=false");
  }

  // The share of the overlay's rectangle whose pixels differ between `before` and `after`: a
  // surface drawn there changes most of it, a blinking caret elsewhere none.
  double overlayChange(const std::optional<SwayCompositor::Pixels>& before,
                       const std::optional<SwayCompositor::Pixels>& after) const {
    const auto frame = overlayFrame();
    if (!frame || !before || !after) return 0;
    return overlayChange(*frame, *before, *after);
  }
  static double overlayChange(const std::array<int, 4>& frame, const SwayCompositor::Pixels& before,
                              const SwayCompositor::Pixels& after) {
    if (before.width != after.width || before.height != after.height) return 0;
    const auto [left, top, width, height] = frame;
    std::size_t changed = 0, all = 0;
    for (int y = std::max(0, top); y < std::min(before.height, top + height); ++y) {
      for (int x = std::max(0, left); x < std::min(before.width, left + width); ++x) {
        ++all;
        if (before.at(x, y) != after.at(x, y)) ++changed;
      }
    }
    return all ? double(changed) / double(all) : 0;
  }

  std::unique_ptr<DesktopSession> session;
  std::unique_ptr<SwayCompositor> sway;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  std::unique_ptr<PulseAudioTestServer> pulse;
  std::unique_ptr<TargetWindow> window;
  std::unique_ptr<TargetWindow> hidden;
  std::unique_ptr<Program> app;
  fs::path bundle;
  fs::path program;
  fs::path keySender;
};

}  // namespace kiv::testing::desktop
