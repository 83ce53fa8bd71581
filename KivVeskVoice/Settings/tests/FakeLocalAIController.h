#pragma once
// A session controller for the Local AI pane's tests: plain values the test sets, and a record
// of every write in order.
#include "KivVeskVoice/Settings/VoiceLocalAIController.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv::testing {

class FakeLocalAIController final : public VoiceLocalAIController {
 public:
  bool isBusy() const override { return busy; }
  std::string speechRecognitionEngineTitle() const override { return speechTitle; }
  std::optional<std::string> speechModelLoadFailure() const override { return speechLoadFailure; }
  std::string localAIEngineTitle() const override { return localAITitle; }
  GemmaRuntimeState gemmaRuntimeState() const override { return runtime; }
  void retryGemmaRuntime() override { calls.push_back("retryGemmaRuntime"); }
  VoiceFidelityMode fidelityMode() const override { return fidelity; }
  void setFidelityMode(VoiceFidelityMode mode) override {
    calls.push_back("setFidelityMode");
    fidelity = mode;
    changed.emit();
  }
  VoiceTranslationTarget translationTarget() const override { return translation; }
  void setTranslationTarget(VoiceTranslationTarget target) override {
    calls.push_back("setTranslationTarget");
    if (onSetTranslationTarget) onSetTranslationTarget();
    translation = target;
    changed.emit();
  }
  std::string selectedLanguageIdentifier() const override { return language; }
  void setSelectedLanguageIdentifier(std::string identifier) override {
    calls.push_back("setSelectedLanguageIdentifier");
    language = std::move(identifier);
    changed.emit();
  }

  bool busy = false;
  std::string speechTitle = "Apple Speech";
  std::optional<std::string> speechLoadFailure;
  std::string localAITitle = "Apple on-device AI";
  GemmaRuntimeState runtime;
  VoiceFidelityMode fidelity = VoiceFidelityMode::clean;
  VoiceTranslationTarget translation = VoiceTranslationTarget::none;
  std::string language = "en-US";
  std::vector<std::string> calls;
  std::function<void()> onSetTranslationTarget;
};

}  // namespace kiv::testing
