#pragma once
// A headless KWin for one test with the program's files: the buses (settings kept in files), the
// generated model where the model manager keeps the recommended one, and Getting Started marked
// done, so that no window of the program's own asks for the focus. Copies of the program are laid
// out (and desktop entries written) before KWin starts, which reads them when it starts; then
// KWin and the accessibility bus. Screenshots go to a folder kept after the test.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"
#include "testsupport/KWinCompositor.h"

namespace kiv::testing::desktop {

class KWinProgramScene {
 public:
  KWinProgramScene() : session(DesktopSession::Options{.xServer = false, .settingsInMemory = false}) {
    const std::string modelFile = (session.folder() / "model.bin").string();
    test::writeWhisperTestModel(modelFile);
    model_ = readFile(modelFile);
    writeFile(fs::path(std::getenv("XDG_DATA_HOME")) / "KivVoice" / "Models" / "Whisper" / "ggml-small-q5_1.bin",
              model_);
    JsonFilePreferencesStore(fs::path(std::getenv("XDG_CONFIG_HOME")) / "KivVoice")
        .set(std::string(VoiceOnboardingPreferences::completedKey), true);
  }

  // A copy of the program laid out under `folder` of the session; its executable.
  fs::path programCopy(const fs::path& folder) {
    return makeBundle(session.folder() / folder, model_) / "Contents" / "MacOS" / "KivVoice";
  }

  // Throws std::runtime_error when KWin or the accessibility bus does not come up.
  // `accessibilityOn` false: the desktop's accessibility stays off, as a new user's is.
  void startKWin(bool accessibilityOn = true) {
    kwin = std::make_unique<KWinCompositor>(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "kwin");
    accessibility = std::make_unique<AtspiAccessibilityClient>();
    if (accessibilityOn && !accessibility->requestTrust())
      throw std::runtime_error("the accessibility bus does not answer");
  }

  // The folder the screenshots are kept in (one per user: the tests run as nobody under root).
  static fs::path screenshots() {
    const fs::path folder =
        fs::temp_directory_path() / ("kivvoice-desktop-screenshots-" + std::to_string(::geteuid()));
    fs::create_directories(folder);
    return folder;
  }

  DesktopSession session;
  std::unique_ptr<KWinCompositor> kwin;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;

 private:
  std::string model_;
};

}  // namespace kiv::testing::desktop
