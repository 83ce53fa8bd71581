#pragma once
// What the session controller's neighbours report until their own services are part of the
// application, and what stands in for a platform service the application did not give: no
// local model choosing actions, no readable selection, no desktop, no native speech engine,
// an input-method state that never changes, a chat store with nothing to stop, no assistive
// announcement channel and the desktop's default display settings. Each reports the honest
// "nothing there"; none pretends to have done work.
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextReading.h"
#include "KivVeskVoice/LocalModel/GemmaConductorActionSelecting.h"
#include "KivVeskVoice/Session/VoiceSessionNeighbours.h"
#include "platform/Workspace.h"
#include "platform/AccessibilityAnnouncer.h"
#include "platform/AccessibilityDisplaySettings.h"

namespace kiv {

// No local model chooses actions: model planning goes to the system language model alone.
class UnavailableConductorActionSelector final : public GemmaConductorActionSelecting {
 public:
  std::expected<std::string, Gemma4InferenceError> selectConductorActionID(
      const std::string&, const std::string&, const std::vector<GemmaConductorAllowedAction>&,
      const std::filesystem::path&, std::stop_token) override {
    return std::unexpected(Gemma4InferenceError::modelUnavailable);
  }
};

// Without an accessibility service the process is not trusted, so no selection can be read.
class UntrustedSelectedTextReader final : public ConductorSelectedTextContextReading {
 public:
  void captureFocusedSelectionTarget(CaptureCompletion completion) override {
    completion(std::unexpected(ConductorSelectedTextContextError::AccessibilityPermissionRequired{}));
  }
  void consumeSelectedText(TextCompletion completion) override {
    completion(std::unexpected(ConductorSelectedTextContextError::AccessibilityPermissionRequired{}));
  }
  void clearCapturedTarget() override {}
};

// A desktop that shows no application and opens nothing.
class NoWorkspace final : public Workspace {
 public:
  std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
};

class UnchangingInputMethodCompatibility final : public InputMethodCompatibilityObservable {};

class NoNativeASREngine final : public NativeASRManaging {
 public:
  std::optional<std::string> selectedEngineTitle() const override { return std::nullopt; }
  std::optional<std::filesystem::path> readyURL() const override { return std::nullopt; }
  bool isWorking() const override { return false; }
  std::string status() const override { return {}; }
  // Never selected, so never asked; an answer all the same.
  void transcribe(const std::string&, const std::filesystem::path&, std::vector<float>,
                  TranscriptionReply reply) override {
    reply(std::unexpected(PlatformError{"KivVoice.NativeASR", 0, "The native speech engine is not available."}));
  }
};

class NoConversations final : public VoiceConversations {
 public:
  void stop() override {}
};

class SilentAccessibilityAnnouncer final : public AccessibilityAnnouncer {
 public:
  void announce(const std::string&, AnnouncementPriority) override {}
};

class DefaultAccessibilityDisplaySettings final : public AccessibilityDisplaySettings {
 public:
  bool reduceMotion() const override { return false; }
  bool reduceTransparency() const override { return false; }
  bool increaseContrast() const override { return false; }
};

}  // namespace kiv
