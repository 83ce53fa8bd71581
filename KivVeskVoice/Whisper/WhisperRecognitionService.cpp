#include "KivVeskVoice/Whisper/WhisperRecognitionService.h"

#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "KivVeskVoice/Whisper/WhisperCapturedAudioPolicy.h"
#include "KivVeskVoice/Whisper/WhisperInitialPromptBuilder.h"
#include "KivVeskVoice/Whisper/WhisperPCMConditioner.h"
#include "textcore/VoiceL10n.h"

namespace kiv {
namespace {

using E = VoiceRecognitionError;

bool isAutomatic(std::string_view localeIdentifier) {
  return localeIdentifier == "automatic" || localeIdentifier == "auto";
}

std::unexpected<WhisperRecognitionFailure> failure(WhisperRecognitionFailure error) {
  return std::unexpected<WhisperRecognitionFailure>(std::move(error));
}

// A language that is none of our locales was not detected as far as the session can tell.
std::expected<WhisperTranscription, WhisperInferenceError> withKnownLanguage(
    std::expected<WhisperTranscription, WhisperInferenceError> transcription) {
  if (transcription && !VoiceLocaleOption::option(transcription->languageCode))
    return std::unexpected(WhisperInferenceError::LanguageDetectionFailed{});
  return transcription;
}

}  // namespace

WhisperRecognitionService::WhisperRecognitionService(Executor& mainExecutor, AudioEngine& audioEngine,
                                                     CapturePermissions& permissions,
                                                     std::shared_ptr<WhisperRuntime> runtime)
    : executor_(mainExecutor), audioEngine_(audioEngine), permissions_(permissions), runtime_(std::move(runtime)) {}

WhisperRecognitionService::~WhisperRecognitionService() {
  cancel();
  prewarmTask_.cancel();
}

bool WhisperRecognitionService::formatIsUsable(const AudioFormat& format) const {
  // Buffers are always deinterleaved 32-bit float here, so only the channels and the rate
  // can make a format unusable.
  return format.channelCount > 0 && format.sampleRate >= whisperOutputSampleRate;
}

void WhisperRecognitionService::setRuntimeState(WhisperRuntimeState state) {
  if (state == runtimeState_) return;
  runtimeState_ = std::move(state);
  runtimeStateChanged.emit();
}

void WhisperRecognitionService::prewarmCapturePathIfAuthorized() {
  if (isActive()) return;
  if (permissions_.microphoneStatus() != CapturePermissions::Status::authorized) return;
  if (formatIsUsable(audioEngine_.inputFormat(tapBus))) audioEngine_.prepare();
}

void WhisperRecognitionService::prewarm(const std::filesystem::path& modelURL) {
  if (runtimeState_.isPreparingOrReady(modelURL)) return;
  prewarmTask_.cancel();
  setRuntimeState(WhisperRuntimeState::Loading{modelURL});
  // A superseded load still runs to its end inside the runtime; only its outcome is dropped.
  const TaskHandle task = TaskHandle::make();
  prewarmTask_ = task;
  runtime_->prepareModel(modelURL, [this, alive = std::weak_ptr<int>(alive_), task,
                                    modelURL](std::expected<void, WhisperInferenceError> loaded) {
    if (alive.expired() || task.isCancelled()) return;
    if (loaded) {
      setRuntimeState(WhisperRuntimeState::Ready{modelURL});
    } else {
      setRuntimeState(WhisperRuntimeState::Failed{modelURL, loaded.error().errorDescription(), true});
    }
  });
}

void WhisperRecognitionService::deactivate() {
  prewarmTask_.cancel();
  prewarmTask_ = {};
  setRuntimeState(WhisperRuntimeState::Inactive{});
  // Queued behind any transcription that is running on the runtime.
  runtime_->unload([] {});
}

std::expected<void, VoiceRecognitionError> WhisperRecognitionService::start(
    const std::filesystem::path& modelURL, std::string_view localeIdentifier,
    const std::vector<std::string>& contextualStrings, const std::vector<std::string>& preferredLanguages,
    const BeforeCapture& beforeCapture, Transcriber transcriber, CompletionHandler completion) {
  // Every refusal comes before the first change, so a refused start leaves everything as it was.
  if (activeGeneration_) return std::unexpected(E::AlreadyRunning{});
  if (!isAutomatic(localeIdentifier) && !VoiceLocaleOption::option(localeIdentifier))
    return std::unexpected(E::OnDeviceRecognitionUnavailable{});
  // Reading the status never prompts: a start never asks for consent.
  if (permissions_.microphoneStatus() != CapturePermissions::Status::authorized)
    return std::unexpected(E::MicrophonePermissionRequired{});
  const AudioFormat format = audioEngine_.inputFormat(tapBus);
  if (!formatIsUsable(format)) return std::unexpected(E::MicrophoneUnavailable{});

  const Uuid generation = Uuid::random();
  auto accumulator = std::make_shared<WhisperPCMAccumulator>(format.sampleRate, format.channelCount);
  activeGeneration_ = generation;
  activeModelURL_ = modelURL;
  activeLocaleIdentifier_ = std::string(localeIdentifier);
  activeInitialPrompt_ = WhisperInitialPromptBuilder::make(localeIdentifier, contextualStrings);
  activePreferredLanguages_ = preferredLanguages;
  accumulator_ = accumulator;
  completionHandler_ = std::move(completion);
  cancellation_ = std::make_shared<WhisperCancellation>();
  const bool hasTranscriber = static_cast<bool>(transcriber);
  externalTranscriber_ = std::move(transcriber);

  audioEngine_.installInputTap(tapBus, tapBufferFrames, format,
                               [accumulator](const AudioPCMBuffer& buffer) { accumulator->append(buffer); });
  inputTapInstalled_ = true;

  auto undo = [&](const std::string& description) {
    tearDownCapture();
    resetSession();
    return std::unexpected(E::CaptureFailed{description});
  };
  if (beforeCapture) {
    if (auto checked = beforeCapture(); !checked) return undo(checked.error().description);
    // The check itself cancelled the session: nothing is left to start, and no callback runs.
    if (activeGeneration_ != generation) return {};
  }
  audioEngine_.prepare();
  if (auto started = audioEngine_.start(); !started) return undo(started.error().description);

  // The model loads while the user speaks.
  if (!hasTranscriber && !runtimeState_.isReady(modelURL)) prewarm(modelURL);
  return {};
}

void WhisperRecognitionService::stop() {
  if (!activeGeneration_ || isStopping_) return;
  isStopping_ = true;
  stopTask_.cancel();
  // Audio keeps flowing during the tail, so the end of the last word is captured.
  stopTask_ = executor_.postAfter(durationFromSeconds(stopTailSeconds),
                                  [this, alive = std::weak_ptr<int>(alive_), generation = *activeGeneration_] {
                                    if (!alive.expired()) finishCapture(generation);
                                  });
  startEarlyTranscription(*activeGeneration_);
}

std::optional<std::string> WhisperRecognitionService::runtimeLanguage() const {
  if (isAutomatic(activeLocaleIdentifier_)) return "auto";
  auto option = VoiceLocaleOption::option(activeLocaleIdentifier_);
  if (!option) return std::nullopt;
  return option->whisperCode;
}

void WhisperRecognitionService::startEarlyTranscription(const Uuid& generation) {
  // An injected transcriber is asked once per session; only the runtime may be asked twice.
  if (externalTranscriber_ || !accumulator_ || !activeModelURL_) return;
  // A capture that stopped by itself is lost anyway.
  if (!audioEngine_.isRunning()) return;
  const auto language = runtimeLanguage();
  if (!language) return;
  WhisperPCMSnapshot head = accumulator_->copySnapshot();
  if (head.exceededSafetyLimit || !WhisperCapturedAudioPolicy::isUsable(head)) return;
  EarlyTranscription early;
  early.headCount = head.samples.size();
  early.cancellation = std::make_shared<WhisperCancellation>();
  early.task = TaskHandle::make();
  const auto cancellation = early.cancellation;
  const TaskHandle task = early.task;
  early_ = std::move(early);
  runtime_->transcribeWithLanguage(
      WhisperPCMConditioner::condition(std::move(head.samples)), *activeModelURL_, *language,
      activePreferredLanguages_, activeInitialPrompt_, cancellation,
      [this, alive = std::weak_ptr<int>(alive_), generation,
       task](std::expected<WhisperTranscription, WhisperInferenceError> transcription) {
        if (alive.expired() || task.isCancelled() || !early_ || activeGeneration_ != generation) return;
        early_->outcome = std::move(transcription);
        if (early_->adopted) useEarlyTranscription(generation);
      });
}

void WhisperRecognitionService::useEarlyTranscription(const Uuid& generation) {
  EarlyTranscription early = std::move(*early_);
  early_.reset();
  auto outcome = withKnownLanguage(std::move(*early.outcome));
  if (!outcome) {
    // The whole recording is asked only where it may answer otherwise; else this failure is the
    // session's, as that second answer would have been.
    const bool again = WhisperInferenceFailurePolicy::wholeRecordingMayAnswerOtherwise(outcome.error());
    earlyLogger_.info("early_transcription=failed whole_recording=%s", again ? "asked" : "not_asked");
    if (again) {
      startTranscription(generation, std::move(early.recording), early.logged);
      return;
    }
  }
  handleTranscription(std::move(outcome), *activeModelURL_, generation, early.logged);
}

void WhisperRecognitionService::discardEarlyTranscription() {
  if (!early_) return;
  early_->cancellation->cancel();  // the runtime stops it at its next check
  early_->task.cancel();
  early_.reset();
}

void WhisperRecognitionService::tearDownCapture() {
  if (audioEngine_.isRunning()) audioEngine_.stop();
  if (inputTapInstalled_) {
    audioEngine_.removeInputTap(tapBus);
    inputTapInstalled_ = false;
  }
}

void WhisperRecognitionService::finishCapture(const Uuid& generation) {
  if (activeGeneration_ != generation || !activeModelURL_ || !accumulator_ || !cancellation_) return;
  stopTask_ = {};
  // An engine that stopped by itself lost its source while the key was held (the sound server
  // restarted, the microphone went away): what it heard is cut off, so none of it is transcribed.
  const bool captureLost = !audioEngine_.isRunning();
  tearDownCapture();
  // The tap is gone, so the audio thread no longer touches the accumulator.
  WhisperPCMSnapshot snapshot = accumulator_->takeSnapshotAndErase();
  accumulator_.reset();

  if (captureLost) {
    discardEarlyTranscription();
    logger_.error("capture_lost sample_count=%lld", static_cast<long long>(snapshot.samples.size()));
    finish(failure(E::CaptureFailed{VoiceL10n::lookup("The microphone or the sound server went away during the recording.")}),
           generation);
    return;
  }

  if (snapshot.exceededSafetyLimit) {
    discardEarlyTranscription();
    logCapture(figures(snapshot), "safety_limit");
    // Not looked up: a fixed sentence inside the localized capture failure.
    finish(failure(E::CaptureFailed{"The local audio safety limit was reached."}), generation);
    return;
  }
  if (!WhisperCapturedAudioPolicy::isUsable(snapshot)) {
    discardEarlyTranscription();
    logCapture(figures(snapshot), "no_speech");
    finish(failure(E::EmptyResult{}), generation);
    return;
  }
  // Only the figures are kept for the log lines to come; the samples go to the transcription.
  const CaptureFigures logged = figures(snapshot);
  if (early_ && WhisperCapturedAudioPolicy::tailIsSilent(snapshot.samples, early_->headCount)) {
    // Nothing was said after the release: the transcription under way has heard it all.
    logCapture(logged, "inference_started");
    earlyLogger_.info("early_transcription=kept tail_samples=%zu", snapshot.samples.size() - early_->headCount);
    early_->adopted = true;
    early_->logged = logged;
    early_->recording = std::move(snapshot.samples);
    if (early_->outcome) useEarlyTranscription(generation);
    return;
  }
  if (early_) earlyLogger_.info("early_transcription=dropped");
  discardEarlyTranscription();
  logCapture(logged, "inference_started");
  startTranscription(generation, std::move(snapshot.samples), logged);
}

void WhisperRecognitionService::startTranscription(const Uuid& generation, std::vector<float> recording,
                                                   const CaptureFigures& logged) {
  std::vector<float> conditioned = WhisperPCMConditioner::condition(std::move(recording));
  const TaskHandle task = TaskHandle::make();
  inferenceTask_ = task;
  executor_.post([this, alive = std::weak_ptr<int>(alive_), generation, task, conditioned = std::move(conditioned),
                  logged]() mutable {
    if (alive.expired() || task.isCancelled()) return;
    transcribe(generation, task, std::move(conditioned), logged);
  });
}

void WhisperRecognitionService::transcribe(const Uuid& generation, const TaskHandle& task, std::vector<float> samples,
                                           const CaptureFigures& logged) {
  const std::weak_ptr<int> alive = alive_;
  const std::filesystem::path modelURL = *activeModelURL_;

  if (externalTranscriber_) {
    Transcriber transcriber = externalTranscriber_;
    std::string locale = activeLocaleIdentifier_;
    transcriber(std::move(samples), [this, executor = &executor_, alive, task, generation, locale,
                                     logged](std::expected<std::string, PlatformError> answer) {
      // The reply may come from any thread: the outcome is handled on the main executor.
      executor->post([this, alive, task, generation, locale, logged, answer = std::move(answer)]() mutable {
        if (alive.expired() || task.isCancelled()) return;
        if (!answer) {
          finish(failure(std::move(answer.error())), generation);
          return;
        }
        logCapture(logged, "success");
        finish(WhisperRecognitionResult{std::move(*answer), locale, std::nullopt}, generation);
      });
    });
    return;
  }

  auto language = runtimeLanguage();
  if (!language) {
    handleRuntimeFailure(E::OnDeviceRecognitionUnavailable{}, modelURL, generation, logged);
    return;
  }
  runtime_->transcribeWithLanguage(
      std::move(samples), modelURL, std::move(*language), activePreferredLanguages_, activeInitialPrompt_,
      cancellation_,
      [this, alive, task, generation, modelURL,
       logged](std::expected<WhisperTranscription, WhisperInferenceError> transcription) {
        if (alive.expired() || task.isCancelled()) return;
        handleTranscription(std::move(transcription), modelURL, generation, logged);
      });
}

void WhisperRecognitionService::handleTranscription(
    std::expected<WhisperTranscription, WhisperInferenceError> transcription, const std::filesystem::path& modelURL,
    const Uuid& generation, const CaptureFigures& logged) {
  transcription = withKnownLanguage(std::move(transcription));
  if (!transcription) {
    handleRuntimeFailure(transcription.error(), modelURL, generation, logged);
    return;
  }
  const auto option = VoiceLocaleOption::option(transcription->languageCode);
  setRuntimeState(WhisperRuntimeState::Ready{modelURL});
  logCapture(logged, "success");
  finish(WhisperRecognitionResult{std::move(transcription->text), option->id, transcription->detection}, generation);
}

void WhisperRecognitionService::handleRuntimeFailure(const WhisperRecognitionFailure& error,
                                                     const std::filesystem::path& modelURL, const Uuid& generation,
                                                     const CaptureFigures& logged) {
  using D = WhisperInferenceFailureDisposition;
  switch (WhisperInferenceFailurePolicy::disposition(error)) {
    case D::noSpeech:
      setRuntimeState(WhisperInferenceFailurePolicy::runtimeState(error, modelURL));
      logCapture(logged, "no_speech");
      finish(failure(E::EmptyResult{}), generation);
      return;
    case D::languageFailure: {
      setRuntimeState(WhisperRuntimeState::Ready{modelURL});
      auto* inference = std::get_if<WhisperInferenceError>(&error);
      const bool unsupported = inference && inference->is<WhisperInferenceError::UnsupportedLanguage>();
      std::string message =
          VoiceL10n::lookup(unsupported ? "This language is not supported by the selected Whisper model."
                                        : "The spoken language could not be detected. Select a language and try again.");
      finish(failure(E::CaptureFailed{std::move(message)}), generation);
      return;
    }
    case D::hardFailure:
      setRuntimeState(WhisperInferenceFailurePolicy::runtimeState(error, modelURL));
      logCapture(logged, "hard_failure");
      finish(failure(error), generation);
      return;
  }
}

void WhisperRecognitionService::finish(Result result, const Uuid& generation) {
  if (activeGeneration_ != generation) return;
  CompletionHandler completion = std::move(completionHandler_);
  inferenceTask_ = {};
  resetSession();
  if (completion) completion(std::move(result));
}

void WhisperRecognitionService::cancel() {
  if (!activeGeneration_) return;
  if (cancellation_) cancellation_->cancel();  // a running decode stops at its next check
  discardEarlyTranscription();
  stopTask_.cancel();
  stopTask_ = {};
  inferenceTask_.cancel();
  inferenceTask_ = {};
  tearDownCapture();
  // Undelivered voice data is dropped at once.
  if (accumulator_) accumulator_->takeSnapshotAndErase();
  resetSession();
}

void WhisperRecognitionService::resetSession() {
  discardEarlyTranscription();
  stopTask_.cancel();
  stopTask_ = {};
  isStopping_ = false;
  activeGeneration_.reset();
  activeModelURL_.reset();
  externalTranscriber_ = nullptr;
  activeLocaleIdentifier_.clear();
  activeInitialPrompt_.clear();
  activePreferredLanguages_.clear();
  accumulator_.reset();
  completionHandler_ = nullptr;
  cancellation_.reset();
}

WhisperRecognitionService::CaptureFigures WhisperRecognitionService::figures(const WhisperPCMSnapshot& snapshot) {
  return CaptureFigures{snapshot.samples.size(), snapshot.rootMeanSquare, snapshot.peakMagnitude};
}

void WhisperRecognitionService::logCapture(const CaptureFigures& figures, const char* classification) const {
  // Figures of the audio before conditioning; never any text.
  const auto count = static_cast<long>(figures.sampleCount);
  logger_.info("sample_count=%ld duration_ms=%.1f rms=%.6f peak=%.6f classification=%s", count,
               static_cast<double>(count) / whisperOutputSampleRate * 1000, figures.rootMeanSquare,
               static_cast<double>(figures.peakMagnitude), classification);
}

}  // namespace kiv
