#pragma once
// Push-to-talk capture recognized by the system speech recognizer. The recognizer ends a
// recognition task by itself (after a pause, after silence, on an error, at its own length
// limit); this service hides that by chaining segments, one request and one task each, while
// the input tap keeps feeding one continuous capture. The caller sees one session: partial
// texts (always the whole joined text so far) and exactly one completion, unless it cancels.
//
// Everything here runs on the main executor. Only the tap block runs on the audio thread, and
// it touches nothing but the request relay.
#include "KivVeskVoice/Speech/SpeechRecognitionSegmentAccumulator.h"
#include "KivVeskVoice/Speech/VoiceRecognitionError.h"
#include "common/Executor.h"
#include "common/Uuid.h"
#include "platform/AudioEngine.h"
#include "platform/CapturePermissions.h"
#include "platform/SpeechRecognizer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class SpeechRecognitionService {
 public:
  using Result = std::expected<std::string, VoiceRecognitionFailure>;
  // The caller's check after the microphone is claimed and before audio flows; its error is
  // handed back by start() unchanged.
  using BeforeCapture = std::function<std::expected<void, PlatformError>()>;
  using PartialHandler = std::function<void(const std::string& joinedText)>;
  using CompletionHandler = std::function<void(Result result)>;

  static constexpr std::uint32_t tapBus = 0;
  static constexpr std::uint32_t tapBufferFrames = 1024;
  static constexpr std::int64_t transcriptScalarBound = 16000;
  static constexpr std::size_t maximumContextualStrings = 100;
  static constexpr std::size_t contextualStringScalarBound = 64;
  static constexpr std::int64_t maximumSegments = 1024;

  SpeechRecognitionService(Executor& mainExecutor, AudioEngine& audioEngine, SpeechRecognizerFactory& recognizers,
                           CapturePermissions& permissions);
  ~SpeechRecognitionService();
  SpeechRecognitionService(const SpeechRecognitionService&) = delete;
  SpeechRecognitionService& operator=(const SpeechRecognitionService&) = delete;

  // Starts a session, or refuses without changing anything. Once it has succeeded the
  // completion runs exactly once, unless cancel() ends the session first.
  std::expected<void, VoiceRecognitionFailure> start(std::string_view localeIdentifier, bool onDeviceOnly,
                                                     const std::vector<std::string>& contextualStrings,
                                                     const BeforeCapture& beforeCapture, PartialHandler onPartial,
                                                     CompletionHandler completion);
  // Ends the audio; the completion follows with the final text, or after the finalization
  // time-out. Does nothing without a session or when already stopping.
  void stop();
  // Ends the session at once; no callback of it runs afterwards.
  void cancel();
  bool isActive() const { return activeGeneration_.has_value(); }

  // Answered on the main executor; never prompts once the user has decided.
  void requestMicrophonePermission(std::function<void(bool granted)> answer);
  void requestSpeechPermission(std::function<void(bool granted)> answer);

 private:
  struct RequestConfiguration {
    bool onDeviceOnly = false;
    std::vector<std::string> contextualStrings;
  };
  // The one object the audio thread and the main executor share.
  struct AudioRequestRelay {
    std::mutex lock;
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
  };
  using Request = std::shared_ptr<SpeechAudioBufferRecognitionRequest>;

  static Request makeRequest(const RequestConfiguration& configuration);
  void setRelayRequest(Request request);
  void startRecognitionSegment(const Request& request, const std::shared_ptr<SpeechRecognizer>& recognizer,
                               const Uuid& generation);
  void consume(std::optional<SpeechRecognitionResult> result, std::optional<PlatformError> error,
               const Uuid& generation, const Uuid& segmentGeneration);
  void consumeError(const PlatformError& error, const Uuid& generation);
  bool continueRecognition(const Uuid& generation, double restartDelaySeconds);
  void finishAfterTimeout(const Uuid& generation);
  void finish(Result result, const Uuid& generation);
  // Stops the engine and removes the tap where needed, and cancels the running task.
  void tearDownCapture();
  void resetSession();
  void reportPartial(const std::string& text);
  bool isCurrent(const Uuid& generation) const { return activeGeneration_ == generation; }

  Executor& executor_;
  AudioEngine& audioEngine_;
  SpeechRecognizerFactory& recognizers_;
  CapturePermissions& permissions_;
  std::shared_ptr<AudioRequestRelay> audioRequestRelay_ = std::make_shared<AudioRequestRelay>();
  // Deferred work holds this weakly and does nothing once the service is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  Request recognitionRequest_;
  std::shared_ptr<SpeechRecognitionTask> recognitionTask_;
  std::shared_ptr<SpeechRecognizer> activeRecognizer_;
  std::optional<Uuid> activeGeneration_;
  std::optional<Uuid> activeSegmentGeneration_;
  std::optional<RequestConfiguration> requestConfiguration_;
  std::optional<SpeechRecognitionSegmentAccumulator> segmentAccumulator_;
  std::int64_t segmentCount_ = 0;
  std::int64_t consecutiveErrorRestarts_ = 0;
  std::int64_t consecutiveEmptySegmentRestarts_ = 0;
  std::string lastPartial_;
  bool inputTapInstalled_ = false;
  bool isStopping_ = false;
  std::optional<VoiceRecognitionFailure> stoppingError_;
  TaskHandle stopTimeoutTask_;
  TaskHandle restartTask_;
  PartialHandler partialHandler_;
  CompletionHandler completionHandler_;
};

// The pause before the next segment after `consecutiveEmptySegments` segments without text.
double speechRestartDelaySeconds(std::int64_t consecutiveEmptySegments);

}  // namespace kiv
