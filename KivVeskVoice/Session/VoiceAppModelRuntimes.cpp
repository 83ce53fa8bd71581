// The local runtimes as the controller keeps them: the language model follows its file and the
// settings (verified, loaded ahead, failed, unloaded) and decides whether a rewrite can run;
// the Whisper model follows the selected engine and model file.
#include "KivVeskVoice/LocalModel/GemmaPrewarmPolicy.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "textcore/VoiceTranslationTarget.h"

namespace kiv {

namespace {

using G = GemmaRuntimeState;

template <class... Cases>
bool runtimeIs(const GemmaRuntimeState& state) {
  return (std::holds_alternative<Cases>(state.value) || ...);
}

}  // namespace

bool VoiceAppModel::gemmaRuntimeIsUsable() const { return runtimeIs<G::Verified, G::Loading, G::Active>(gemmaRuntimeState_); }

void VoiceAppModel::setGemmaRuntimeState(GemmaRuntimeState state) {
  if (gemmaRuntimeState_ != state) publish(gemmaRuntimeState_, std::move(state));
}

bool VoiceAppModel::translationRequested(const std::string& localeIdentifier, VoiceTranslationTarget target) {
  const auto targetLocale = kiv::localeIdentifier(target);
  return targetLocale && !sameLanguage(localeIdentifier, *targetLocale);
}

void VoiceAppModel::synchronizeGemmaRuntime(const GemmaModelState& artifactState) {
  ++gemmaSynchronizations_;
  if (artifactState.is<GemmaModelState::Checking>() || artifactState.is<GemmaModelState::Verifying>()) {
    updatePolishAvailability();
    return;
  }
  if (artifactState.is<GemmaModelState::Ready>()) {
    const auto file = env_.gemmaModelManager.modelURL();
    if (!file) {
      setGemmaRuntimeState(G::Unavailable{});
      updatePolishAvailability();
      return;
    }
    const bool loadingOrActive = runtimeIs<G::Loading, G::Active>(gemmaRuntimeState_);
    if (!loadingOrActive) setGemmaRuntimeState(G::Verified{});
    if (!loadingOrActive &&
        GemmaPrewarmPolicy::shouldPrepare(interactionMode_, settings_.fidelityMode,
                                          translationRequested(settings_.selectedLanguageIdentifier,
                                                               settings_.translationTarget))) {
      startGemmaRuntimeLoad(*file);
    }
    updatePolishAvailability();
    return;
  }
  // Not installed, downloading or failed: whatever was loaded, or is loading, goes.
  cancelGemmaLoad();
  gemmaRuntimeGeneration_.reset();
  // A model file that comes back may be loading again when the first command needs it.
  conductorPlanningTimeoutPolicy_ = {};
  setGemmaRuntimeState(G::Unavailable{});
  postGuarded([](VoiceAppModel& m) { m.polishService_->unloadGemma(); });
  updatePolishAvailability();
}

void VoiceAppModel::cancelGemmaLoad() {
  cancelTasks({&gemmaPrewarmTask_});
  gemmaLoadStop_.request_stop();
  gemmaLoadStop_ = std::stop_source();
}

void VoiceAppModel::startGemmaRuntimeLoad(const std::filesystem::path& modelURL) {
  cancelGemmaLoad();
  const Uuid generation = Uuid::random();
  gemmaRuntimeGeneration_ = generation;
  const TaskHandle task = TaskHandle::make();
  gemmaPrewarmTask_ = task;
  std::weak_ptr<VoiceAppModel*> weak = alive_;
  // The load begins on a later turn: a file that went away, or a newer load, in between wins.
  executor_.post([weak, task, generation, modelURL, stop = gemmaLoadStop_.get_token()] {
    auto self = weak.lock();
    if (!self || task.isCancelled()) return;
    VoiceAppModel& m = **self;
    if (m.gemmaRuntimeGeneration_ != generation || m.env_.gemmaModelManager.modelURL() != modelURL) return;
    if (runtimeIs<G::Verified, G::LoadFailed>(m.gemmaRuntimeState_)) m.setGemmaRuntimeState(G::Loading{});
    const std::uint64_t startedAt = m.uptimeNanoseconds();
    m.polishService_->prewarmGemma(
        modelURL,
        [weak, task, generation, modelURL, startedAt](std::expected<void, std::string> loaded) {
          auto self = weak.lock();
          if (!self || task.isCancelled()) return;
          VoiceAppModel& m = **self;
          if (m.gemmaRuntimeGeneration_ != generation) return;
          if (loaded) {
            // The file may have been replaced while it loaded; the next synchronization loads it.
            if (m.env_.gemmaModelManager.modelURL() != modelURL) return;
            if (runtimeIs<G::Loading>(m.gemmaRuntimeState_)) m.setGemmaRuntimeState(G::Active{});
            m.logLatency("gemma_prewarm", startedAt);
          } else if (runtimeIs<G::Loading, G::Active>(m.gemmaRuntimeState_)) {
            m.setGemmaRuntimeState(G::LoadFailed{loaded.error()});
          }
          m.updatePolishAvailability();
        },
        stop);
  });
}

void VoiceAppModel::retryGemmaRuntime() {
  const auto file = env_.gemmaModelManager.modelURL();
  if (!file) return;
  if (runtimeIs<G::Unavailable, G::Verified, G::LoadFailed>(gemmaRuntimeState_)) {
    setGemmaRuntimeState(G::Verified{});
    updatePolishAvailability();
  }
  startGemmaRuntimeLoad(*file);
}

void VoiceAppModel::startGemmaPrewarmIfNeeded(const SessionSnapshot& session) {
  const bool translation = translationRequested(session.localeIdentifier, session.translationTarget);
  if (!GemmaPrewarmPolicy::shouldPrepare(session.interactionMode, session.fidelityMode, translation)) return;
  if (!env_.gemmaModelManager.modelURL()) return;
  // A failed model is not tried again at every session; only the retry control does that.
  if (runtimeIs<G::Verified>(gemmaRuntimeState_)) retryGemmaRuntime();
}

void VoiceAppModel::recordGemmaRuntimeFailure(const std::string& message) {
  gemmaRuntimeGeneration_.reset();
  cancelGemmaLoad();
  if (runtimeIs<G::Loading, G::Active>(gemmaRuntimeState_)) setGemmaRuntimeState(G::LoadFailed{message});
  updatePolishAvailability();
  postGuarded([](VoiceAppModel& m) { m.polishService_->unloadGemma(); });
}

void VoiceAppModel::updatePolishAvailability() {
  if (gemmaRuntimeIsUsable()) {
    if (!isPolishAvailable_) publish(isPolishAvailable_, true);
    return;
  }
  // The answer is for the language asked about; a change of language in between drops it.
  postGuarded([language = settings_.selectedLanguageIdentifier](VoiceAppModel& m) {
    const bool answer = m.polishService_->isAvailable(language, std::nullopt);
    if (m.settings_.selectedLanguageIdentifier != language) return;
    const bool available = m.gemmaRuntimeIsUsable() || answer;
    if (m.isPolishAvailable_ != available) m.publish(m.isPolishAvailable_, available);
  });
}

void VoiceAppModel::synchronizeWhisperRuntime() {
  ++whisperSynchronizations_;
  WhisperRecognitionService* whisper = env_.whisperRecognition;
  if (!whisper) return;
  if (hasNativeEngine()) {
    // The native engine captures on the same path: a running session keeps it.
    if (!isBusy()) whisper->deactivate();
    return;
  }
  const WhisperModelID selected = env_.whisperModelManager.selectedModelID();
  if (const auto file = env_.whisperModelManager.modelURL(selected)) {
    whisper->prewarm(*file);
    return;
  }
  const WhisperModelState state = env_.whisperModelManager.state(selected);
  if (state.is<WhisperModelState::Failed>() || state.is<WhisperModelState::NotInstalled>()) whisper->deactivate();
}

}  // namespace kiv
