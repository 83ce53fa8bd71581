#pragma once
// The simulated platform that the real session controller's tests build it on, with its model
// folders inside the test's own folder, and the local model's pin resource for a given file.
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "common/PrivateFiles.h"
#include "common/Sha256.h"
#include "platform/sim/SimulatedAudioEngine.h"
#include "platform/sim/SimulatedCapturePermissions.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedOverlayPanel.h"
#include "platform/sim/SimulatedScreenInfo.h"
#include "platform/sim/SimulatedSpeechRecognizer.h"
#include "platform/sim/SimulatedSystemLocale.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kiv::testing {

inline VoiceAppPlatform simulatedAppPlatform(const std::filesystem::path& folder,
                                             std::shared_ptr<WhisperRuntime> whisperRuntime) {
  VoiceAppPlatform p;
  p.locale = std::make_unique<SimulatedSystemLocale>(std::vector<std::string>{"en-US"}, "en_US");
  p.speechRecognizers = std::make_unique<SimulatedSpeechRecognizerFactory>();
  p.keyboardLayout = std::make_unique<SimulatedKeyboardLayout>();
  p.screens = std::make_unique<SimulatedScreenInfo>();
  p.announcer = std::make_unique<SilentAccessibilityAnnouncer>();
  p.displaySettings = std::make_unique<DefaultAccessibilityDisplaySettings>();
  p.makeOverlayPanel = [](const OverlayPanelConfiguration& c, VoiceOverlayState&, std::function<void()>) {
    return std::make_unique<SimulatedOverlayPanel>(c);
  };
  p.audioEngine = std::make_unique<SimulatedAudioEngine>();
  p.capturePermissions = std::make_unique<SimulatedCapturePermissions>();
  p.whisperRuntime = std::move(whisperRuntime);
  p.whisperModelsDirectory = folder / "Whisper";
  p.refreshesWhisperModels = false;
  p.gemmaModelsDirectory = folder / "Gemma4E2B";
  p.nativeASRModelsDirectory = folder / "NativeASR";
  return p;
}

// Pins the local model to `content` in the resources at `folder`.
inline std::expected<void, FileError> writeGemmaPin(const std::filesystem::path& folder, const std::string& content) {
  return writeFileAtomically(folder / "Gemma4ModelDescriptor.json",
                             R"({"host":"models.example","revision":"0123456789abcdef0123456789abcdef01234567",)"
                             R"("byteCount":)" + std::to_string(content.size()) + R"(,"sha256":")" +
                                 sha256Hex(content) + R"(","licenseURL":null})");
}

}  // namespace kiv::testing
