#pragma once
// What the Local AI pane reads of the session controller and asks of it. The controller keeps,
// checks and stores every value; the pane only writes through these setters.
//
// The session controller (VoiceAppModel) has exactly these members; wrap it with
// `VoiceLocalAIControllerOver<VoiceAppModel>`, which forwards each call and its `changed`.
#include "KivVeskVoice/LocalModel/GemmaRuntimeState.h"
#include "common/Signal.h"
#include "textcore/VoiceFidelityMode.h"
#include "textcore/VoiceTranslationTarget.h"

#include <optional>
#include <string>

namespace kiv {

class VoiceLocalAIController {
 public:
  virtual ~VoiceLocalAIController() = default;

  // True while a dictation listens or processes, or the Conductor plans, executes or confirms.
  virtual bool isBusy() const = 0;
  // The engine the next recording uses, and the one that improves text.
  virtual std::string speechRecognitionEngineTitle() const = 0;
  // The verified Whisper model could not be loaded: the sentence that says so.
  virtual std::optional<std::string> speechModelLoadFailure() const = 0;
  virtual std::string localAIEngineTitle() const = 0;
  virtual GemmaRuntimeState gemmaRuntimeState() const = 0;
  // Loads the installed language model file again; nothing without one.
  virtual void retryGemmaRuntime() = 0;

  virtual VoiceFidelityMode fidelityMode() const = 0;
  virtual void setFidelityMode(VoiceFidelityMode mode) = 0;
  virtual VoiceTranslationTarget translationTarget() const = 0;
  virtual void setTranslationTarget(VoiceTranslationTarget target) = 0;
  virtual std::string selectedLanguageIdentifier() const = 0;
  virtual void setSelectedLanguageIdentifier(std::string identifier) = 0;

  // Emitted after any of the values above changed.
  Signal<> changed;
};

// Any object with the members above under the same names (the session controller).
template <class Model>
class VoiceLocalAIControllerOver final : public VoiceLocalAIController {
 public:
  // `model` must outlive this.
  explicit VoiceLocalAIControllerOver(Model& model)
      : model_(model), forward_(model.changed.connect([this] { changed.emit(); })) {}

  bool isBusy() const override { return model_.isBusy(); }
  std::string speechRecognitionEngineTitle() const override { return model_.speechRecognitionEngineTitle(); }
  std::optional<std::string> speechModelLoadFailure() const override { return model_.speechModelLoadFailure(); }
  std::string localAIEngineTitle() const override { return model_.localAIEngineTitle(); }
  GemmaRuntimeState gemmaRuntimeState() const override { return model_.gemmaRuntimeState(); }
  void retryGemmaRuntime() override { model_.retryGemmaRuntime(); }
  VoiceFidelityMode fidelityMode() const override { return model_.fidelityMode(); }
  void setFidelityMode(VoiceFidelityMode mode) override { model_.setFidelityMode(mode); }
  VoiceTranslationTarget translationTarget() const override { return model_.translationTarget(); }
  void setTranslationTarget(VoiceTranslationTarget target) override { model_.setTranslationTarget(target); }
  std::string selectedLanguageIdentifier() const override { return model_.selectedLanguageIdentifier(); }
  void setSelectedLanguageIdentifier(std::string identifier) override {
    model_.setSelectedLanguageIdentifier(std::move(identifier));
  }

 private:
  Model& model_;
  Connection forward_;
};

}  // namespace kiv
