#include "KivVeskVoice/Speech/SpeechRecognitionService.h"

#include "KivVeskVoice/Speech/SpeechRecognitionStopPolicy.h"
#include "KivVeskVoice/Speech/VoiceRecognitionFailurePolicy.h"
#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

namespace kiv {
namespace {

using RecognitionError = VoiceRecognitionError;

std::unexpected<VoiceRecognitionFailure> refuse(VoiceRecognitionError error) {
  return std::unexpected<VoiceRecognitionFailure>(std::move(error));
}

std::vector<std::string> normalizedContextualStrings(const std::vector<std::string>& strings) {
  std::vector<std::string> result;
  for (const std::string& text : strings) {
    if (result.size() == SpeechRecognitionService::maximumContextualStrings) break;
    std::string clean = sanitizeUtf8(text);
    std::string_view cut = prefixScalars(clean, SpeechRecognitionService::contextualStringScalarBound);
    if (!cut.empty()) result.emplace_back(cut);
  }
  return result;
}

}  // namespace

double speechRestartDelaySeconds(std::int64_t consecutiveEmptySegments) {
  switch (consecutiveEmptySegments) {
    case 2: return 0.05;
    case 3: return 0.1;
    case 4: return 0.2;
    default: return consecutiveEmptySegments >= 5 ? 0.4 : 0;
  }
}

SpeechRecognitionService::SpeechRecognitionService(Executor& mainExecutor, AudioEngine& audioEngine,
                                                   SpeechRecognizerFactory& recognizers,
                                                   CapturePermissions& permissions)
    : executor_(mainExecutor), audioEngine_(audioEngine), recognizers_(recognizers), permissions_(permissions) {}

SpeechRecognitionService::~SpeechRecognitionService() { cancel(); }

SpeechRecognitionService::Request SpeechRecognitionService::makeRequest(const RequestConfiguration& configuration) {
  SpeechRecognitionRequestSettings settings;
  settings.shouldReportPartialResults = true;
  settings.addsPunctuation = true;
  settings.taskHint = SpeechRecognitionTaskHint::dictation;
  settings.requiresOnDeviceRecognition = configuration.onDeviceOnly;
  settings.contextualStrings = configuration.contextualStrings;
  return std::make_shared<SpeechAudioBufferRecognitionRequest>(std::move(settings));
}

void SpeechRecognitionService::setRelayRequest(Request request) {
  std::lock_guard lock(audioRequestRelay_->lock);
  audioRequestRelay_->request = std::move(request);
}

std::expected<void, VoiceRecognitionFailure> SpeechRecognitionService::start(
    std::string_view localeIdentifier, bool onDeviceOnly, const std::vector<std::string>& contextualStrings,
    const BeforeCapture& beforeCapture, PartialHandler onPartial, CompletionHandler completion) {
  // Every refusal comes before the first change, so a refused start leaves everything as it was.
  if (activeGeneration_) return refuse(RecognitionError::AlreadyRunning{});
  // Reading a status never prompts: a start never asks for consent.
  if (permissions_.microphoneStatus() != CapturePermissions::Status::authorized)
    return refuse(RecognitionError::MicrophonePermissionRequired{});
  if (permissions_.speechRecognitionStatus() != CapturePermissions::Status::authorized)
    return refuse(RecognitionError::SpeechPermissionRequired{});
  std::shared_ptr<SpeechRecognizer> recognizer = recognizers_.recognizer(localeIdentifier);
  if (!recognizer || !recognizer->isAvailable()) return refuse(RecognitionError::RecognizerUnavailable{});
  if (onDeviceOnly && !recognizer->supportsOnDeviceRecognition())
    return refuse(RecognitionError::OnDeviceRecognitionUnavailable{});
  const AudioFormat format = audioEngine_.inputFormat(tapBus);
  if (format.channelCount == 0 || !(format.sampleRate > 0)) return refuse(RecognitionError::MicrophoneUnavailable{});

  const Uuid generation = Uuid::random();
  RequestConfiguration configuration{onDeviceOnly, normalizedContextualStrings(contextualStrings)};
  Request request = makeRequest(configuration);

  activeGeneration_ = generation;
  activeRecognizer_ = recognizer;
  requestConfiguration_ = std::move(configuration);
  segmentAccumulator_.emplace(localeIdentifier, transcriptScalarBound);
  segmentCount_ = 0;
  consecutiveErrorRestarts_ = 0;
  consecutiveEmptySegmentRestarts_ = 0;
  partialHandler_ = std::move(onPartial);
  completionHandler_ = std::move(completion);
  lastPartial_.clear();
  isStopping_ = false;

  startRecognitionSegment(request, recognizer, generation);
  setRelayRequest(request);

  // The tap reads the relay only: no conversion, no logging, nothing else on the audio thread.
  audioEngine_.installInputTap(tapBus, tapBufferFrames, format,
                               [relay = audioRequestRelay_](const AudioPCMBuffer& buffer) {
                                 Request current;
                                 {
                                   std::lock_guard lock(relay->lock);
                                   current = relay->request;
                                 }
                                 if (current) current->append(buffer);
                               });
  inputTapInstalled_ = true;

  if (beforeCapture) {
    if (auto checked = beforeCapture(); !checked) {
      tearDownCapture();
      resetSession();
      return std::unexpected<VoiceRecognitionFailure>(checked.error());
    }
    // The check itself cancelled the session: nothing is left to start, and no callback runs.
    if (!isCurrent(generation)) return {};
  }

  audioEngine_.prepare();
  if (auto started = audioEngine_.start(); !started) {
    tearDownCapture();
    resetSession();
    return refuse(RecognitionError::CaptureFailed{started.error().description});
  }
  return {};
}

void SpeechRecognitionService::startRecognitionSegment(const Request& request,
                                                       const std::shared_ptr<SpeechRecognizer>& recognizer,
                                                       const Uuid& generation) {
  const Uuid segmentGeneration = Uuid::random();
  activeSegmentGeneration_ = segmentGeneration;
  ++segmentCount_;
  recognitionRequest_ = request;
  // The recognizer may call back on any thread; every callback reaches consume() through the
  // main executor, in the order the recognizer made them.
  recognitionTask_ = recognizer->recognitionTask(
      request, [executor = &executor_, alive = std::weak_ptr<int>(alive_), self = this, generation,
                segmentGeneration](std::optional<SpeechRecognitionResult> result, std::optional<PlatformError> error) {
        executor->post([alive, self, generation, segmentGeneration, result = std::move(result),
                        error = std::move(error)]() mutable {
          if (alive.expired()) return;
          self->consume(std::move(result), std::move(error), generation, segmentGeneration);
        });
      });
}

void SpeechRecognitionService::reportPartial(const std::string& text) {
  // A copy: the handler may cancel the session, which clears the stored one.
  PartialHandler handler = partialHandler_;
  if (handler) handler(text);
}

void SpeechRecognitionService::consume(std::optional<SpeechRecognitionResult> result,
                                       std::optional<PlatformError> error, const Uuid& generation,
                                       const Uuid& segmentGeneration) {
  if (!isCurrent(generation) || activeSegmentGeneration_ != segmentGeneration) return;

  if (result) {
    const std::string clean = sanitizeUtf8(result->bestTranscription);
    const std::string segmentText(prefixScalars(clean, static_cast<std::size_t>(transcriptScalarBound)));
    if (!segmentAccumulator_) return;
    std::string joined = segmentAccumulator_->updatePartial(segmentText);
    lastPartial_ = joined;
    if (!segmentText.empty()) {
      consecutiveErrorRestarts_ = 0;
      consecutiveEmptySegmentRestarts_ = 0;
    }
    if (result->isFinal && isStopping_) {
      reportPartial(joined);
      // The final text goes out as the recognizer gave it: neither trimmed nor tested.
      finish(Result(std::move(joined)), generation);
      return;
    }
    if (result->isFinal) {
      segmentAccumulator_->commitCurrentPartial();
      lastPartial_ = segmentAccumulator_->joinedText();
      if (segmentText.empty()) ++consecutiveEmptySegmentRestarts_;
      if (continueRecognition(generation, speechRestartDelaySeconds(consecutiveEmptySegmentRestarts_))) {
        reportPartial(segmentAccumulator_->joinedText());
      } else {
        finish(std::unexpected<VoiceRecognitionFailure>(RecognitionError::RecognizerUnavailable{}), generation);
      }
      return;
    }
    reportPartial(joined);
    // The handler may have ended the session.
    if (!isCurrent(generation)) return;
  }

  if (error) consumeError(*error, generation);
}

void SpeechRecognitionService::consumeError(const PlatformError& error, const Uuid& generation) {
  if (isStopping_) {
    // While stopping an error never ends the session; the finalization time-out decides.
    if (isNoSpeechError(error)) {
      stoppingError_ = VoiceRecognitionError(RecognitionError::EmptyResult{});
    } else {
      stoppingError_ = error;
    }
    return;
  }

  if (isNoSpeechError(error)) {
    double delay;
    if (segmentAccumulator_ && !segmentAccumulator_->currentPartial().empty()) {
      segmentAccumulator_->commitCurrentPartial();
      lastPartial_ = segmentAccumulator_->joinedText();
      consecutiveEmptySegmentRestarts_ = 0;
      delay = 0;
    } else {
      ++consecutiveEmptySegmentRestarts_;
      delay = speechRestartDelaySeconds(consecutiveEmptySegmentRestarts_);
    }
    if (!continueRecognition(generation, delay)) finish(std::unexpected<VoiceRecognitionFailure>(error), generation);
    return;
  }

  // One retry per stretch of recognized text: a second error before new text ends the session.
  if (!safety_text::trimWhitespaceAndNewlines(lastPartial_).empty() && consecutiveErrorRestarts_ == 0) {
    if (segmentAccumulator_) {
      segmentAccumulator_->commitCurrentPartial();
      lastPartial_ = segmentAccumulator_->joinedText();
    }
    consecutiveErrorRestarts_ = 1;
    if (continueRecognition(generation, 0)) return;
  }
  finish(std::unexpected<VoiceRecognitionFailure>(error), generation);
}

bool SpeechRecognitionService::continueRecognition(const Uuid& generation, double restartDelaySeconds) {
  if (!isCurrent(generation) || isStopping_) return false;
  if (segmentCount_ > maximumSegments - 1) return false;
  if (!activeRecognizer_ || !activeRecognizer_->isAvailable()) return false;
  if (!requestConfiguration_) return false;

  Request request = makeRequest(*requestConfiguration_);
  setRelayRequest(request);
  recognitionRequest_ = request;
  // The finished task is dropped, not cancelled; its late callbacks fail the segment check.
  recognitionTask_.reset();
  activeSegmentGeneration_.reset();
  restartTask_.cancel();
  restartTask_ = {};

  if (restartDelaySeconds <= 0) {
    startRecognitionSegment(request, activeRecognizer_, generation);
    return true;
  }
  // The tap keeps appending to the new request during the pause, so no speech is lost.
  restartTask_ = executor_.postAfter(durationFromSeconds(restartDelaySeconds),
                                     [alive = std::weak_ptr<int>(alive_), self = this, generation, request] {
                                       if (alive.expired()) return;
                                       if (!self->isCurrent(generation) || self->isStopping_) return;
                                       self->restartTask_ = {};
                                       self->startRecognitionSegment(request, self->activeRecognizer_, generation);
                                     });
  return true;
}

void SpeechRecognitionService::stop() {
  if (!activeGeneration_ || isStopping_) return;
  const Uuid generation = *activeGeneration_;
  isStopping_ = true;
  restartTask_.cancel();
  restartTask_ = {};

  // Audio appended during a restart pause is recognized rather than dropped.
  const bool restartPending = !recognitionTask_ && !activeSegmentGeneration_;
  if (restartPending && recognitionRequest_ && activeRecognizer_ && activeRecognizer_->isAvailable())
    startRecognitionSegment(recognitionRequest_, activeRecognizer_, generation);

  if (audioEngine_.isRunning()) audioEngine_.stop();
  if (inputTapInstalled_) {
    audioEngine_.removeInputTap(tapBus);
    inputTapInstalled_ = false;
  }
  if (recognitionRequest_) recognitionRequest_->endAudio();

  stopTimeoutTask_.cancel();
  const std::string locale = activeRecognizer_ ? activeRecognizer_->localeIdentifier() : std::string();
  const auto timeout = SpeechRecognitionStopPolicy::finalizationTimeout(lastPartial_, locale);
  stopTimeoutTask_ = executor_.postAfter(timeout, [alive = std::weak_ptr<int>(alive_), self = this, generation] {
    if (alive.expired()) return;
    self->finishAfterTimeout(generation);
  });
}

void SpeechRecognitionService::finishAfterTimeout(const Uuid& generation) {
  if (!isCurrent(generation)) return;
  std::string_view text = safety_text::trimWhitespaceAndNewlines(lastPartial_);
  if (!text.empty()) {
    finish(Result(std::string(text)), generation);
  } else if (stoppingError_) {
    VoiceRecognitionFailure failure =
        isNoSpeechError(*stoppingError_)
            ? VoiceRecognitionFailure(VoiceRecognitionError(RecognitionError::EmptyResult{}))
            : *stoppingError_;
    finish(std::unexpected(std::move(failure)), generation);
  } else {
    finish(std::unexpected<VoiceRecognitionFailure>(RecognitionError::EmptyResult{}), generation);
  }
}

void SpeechRecognitionService::finish(Result result, const Uuid& generation) {
  if (!isCurrent(generation)) return;
  CompletionHandler completion = std::move(completionHandler_);
  tearDownCapture();
  resetSession();
  // The service is idle now, so the completion may start the next session at once.
  if (completion) completion(std::move(result));
}

void SpeechRecognitionService::cancel() {
  if (!activeGeneration_) return;
  tearDownCapture();
  resetSession();
}

void SpeechRecognitionService::tearDownCapture() {
  stopTimeoutTask_.cancel();
  stopTimeoutTask_ = {};
  restartTask_.cancel();
  restartTask_ = {};
  if (audioEngine_.isRunning()) audioEngine_.stop();
  if (inputTapInstalled_) {
    audioEngine_.removeInputTap(tapBus);
    inputTapInstalled_ = false;
  }
  if (recognitionTask_) recognitionTask_->cancel();
}

void SpeechRecognitionService::resetSession() {
  setRelayRequest(nullptr);
  recognitionTask_.reset();
  recognitionRequest_.reset();
  activeRecognizer_.reset();
  activeGeneration_.reset();
  activeSegmentGeneration_.reset();
  requestConfiguration_.reset();
  segmentAccumulator_.reset();
  segmentCount_ = 0;
  consecutiveErrorRestarts_ = 0;
  consecutiveEmptySegmentRestarts_ = 0;
  isStopping_ = false;
  stoppingError_.reset();
  partialHandler_ = nullptr;
  completionHandler_ = nullptr;
  lastPartial_.clear();
}

void SpeechRecognitionService::requestMicrophonePermission(std::function<void(bool)> answer) {
  switch (permissions_.microphoneStatus()) {
    case CapturePermissions::Status::authorized: answer(true); return;
    case CapturePermissions::Status::notDetermined: break;
    default: answer(false); return;
  }
  permissions_.requestMicrophoneAccess(
      [executor = &executor_, answer = std::move(answer)](bool granted) { executor->post([answer, granted] { answer(granted); }); });
}

void SpeechRecognitionService::requestSpeechPermission(std::function<void(bool)> answer) {
  switch (permissions_.speechRecognitionStatus()) {
    case CapturePermissions::Status::authorized: answer(true); return;
    case CapturePermissions::Status::notDetermined: break;
    default: answer(false); return;
  }
  permissions_.requestSpeechRecognitionAuthorization(
      [executor = &executor_, answer = std::move(answer)](CapturePermissions::Status status) {
        executor->post([answer, status] { answer(status == CapturePermissions::Status::authorized); });
      });
}

}  // namespace kiv
