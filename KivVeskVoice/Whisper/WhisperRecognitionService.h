#pragma once
// Push-to-talk capture recognized on this machine. Audio is collected while the key is held;
// stop() waits 0.24 s for the end of the last word, ends the capture, checks that the
// recording may hold speech, conditions it and has it transcribed: by the Whisper runtime, or by
// a transcriber the caller injects. Every session that start() opened ends with exactly one
// completion, unless cancel() ends it first; when the completion runs the service is idle.
//
// The runtime starts on what was captured by the release while the tail still records. When the
// tail then holds nothing but the room's noise, that transcription is the session's; otherwise
// it is cancelled and the whole recording is transcribed, as it is after an early try that failed
// in a way the whole recording may not repeat (WhisperInferenceFailurePolicy).
//
// It also keeps the model warm: it publishes the runtime's state, loads a model ahead of use
// and unloads it. The application makes one at start-up and shares it.
//
// Everything here runs on the main executor; only the tap block runs on the audio thread, and
// it touches nothing but the accumulator, which has its own lock.
#include "KivVeskVoice/Speech/VoiceRecognitionError.h"
#include "KivVeskVoice/Whisper/WhisperPCMAccumulator.h"
#include "KivVeskVoice/Whisper/WhisperRecognitionResult.h"
#include "KivVeskVoice/Whisper/WhisperRuntime.h"
#include "KivVeskVoice/Whisper/WhisperRuntimeState.h"
#include "common/Executor.h"
#include "common/Logger.h"
#include "common/Signal.h"
#include "common/Uuid.h"
#include "platform/AudioEngine.h"
#include "platform/CapturePermissions.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class WhisperRecognitionService {
 public:
  using Result = std::expected<WhisperRecognitionResult, WhisperRecognitionFailure>;
  using CompletionHandler = std::function<void(Result)>;
  // The caller's check after the microphone is claimed and before audio flows.
  using BeforeCapture = std::function<std::expected<void, PlatformError>()>;
  // An outside transcription of the conditioned 16 kHz samples. It answers once through
  // `reply`, from any thread; its text or error becomes the session's outcome unchanged.
  using TranscriberReply = std::function<void(std::expected<std::string, PlatformError>)>;
  using Transcriber = std::function<void(std::vector<float> samples, TranscriberReply reply)>;

  static constexpr std::uint32_t tapBus = 0;
  static constexpr std::uint32_t tapBufferFrames = 1024;
  static constexpr double stopTailSeconds = 0.24;

  WhisperRecognitionService(Executor& mainExecutor, AudioEngine& audioEngine, CapturePermissions& permissions,
                            std::shared_ptr<WhisperRuntime> runtime);
  ~WhisperRecognitionService();
  WhisperRecognitionService(const WhisperRecognitionService&) = delete;
  WhisperRecognitionService& operator=(const WhisperRecognitionService&) = delete;

  const WhisperRuntimeState& runtimeState() const { return runtimeState_; }
  Signal<> runtimeStateChanged;

  // Prepares the audio engine at start-up when that is harmless; never asks for consent.
  void prewarmCapturePathIfAuthorized();
  // Starts loading the model unless it is loading or loaded already.
  void prewarm(const std::filesystem::path& modelURL);
  // Forgets the runtime's state and unloads the model; a running session is not touched.
  void deactivate();

  // `localeIdentifier`: a recognition locale, or "automatic"/"auto". `preferredLanguages`:
  // whisper.cpp codes guiding automatic detection. Refuses without changing anything, or
  // opens a session.
  std::expected<void, VoiceRecognitionError> start(const std::filesystem::path& modelURL,
                                                   std::string_view localeIdentifier,
                                                   const std::vector<std::string>& contextualStrings,
                                                   const std::vector<std::string>& preferredLanguages,
                                                   const BeforeCapture& beforeCapture,
                                                   Transcriber transcriber, CompletionHandler completion);
  // Ends the capture after the tail and transcribes. Does nothing without a session or when
  // already stopping.
  void stop();
  // Ends the session at once; its completion never runs.
  void cancel();
  bool isActive() const { return activeGeneration_.has_value(); }

 private:
  // What the log line tells of a capture, kept after its samples have moved on.
  struct CaptureFigures {
    std::size_t sampleCount = 0;
    double rootMeanSquare = 0;
    float peakMagnitude = 0;
  };
  static CaptureFigures figures(const WhisperPCMSnapshot& snapshot);

  // A transcription of what the release had captured, started while the tail records.
  struct EarlyTranscription {
    std::size_t headCount = 0;
    std::shared_ptr<WhisperCancellation> cancellation;
    TaskHandle task;
    std::optional<std::expected<WhisperTranscription, WhisperInferenceError>> outcome;
    // Set once the tail proved silent: the session waits for this outcome. The whole
    // recording stays for the case that the early try fails.
    bool adopted = false;
    CaptureFigures logged;
    std::vector<float> recording;
  };

  void finishCapture(const Uuid& generation);
  void startEarlyTranscription(const Uuid& generation);
  void useEarlyTranscription(const Uuid& generation);
  void discardEarlyTranscription();
  void startTranscription(const Uuid& generation, std::vector<float> recording, const CaptureFigures& logged);
  void handleTranscription(std::expected<WhisperTranscription, WhisperInferenceError> transcription,
                           const std::filesystem::path& modelURL, const Uuid& generation,
                           const CaptureFigures& logged);
  // The language the runtime is asked for: "auto" or the locale's whisper.cpp code.
  std::optional<std::string> runtimeLanguage() const;
  void transcribe(const Uuid& generation, const TaskHandle& task, std::vector<float> samples,
                  const CaptureFigures& logged);
  void handleRuntimeFailure(const WhisperRecognitionFailure& error, const std::filesystem::path& modelURL,
                            const Uuid& generation, const CaptureFigures& logged);
  void finish(Result result, const Uuid& generation);
  void tearDownCapture();
  void resetSession();
  void setRuntimeState(WhisperRuntimeState state);
  bool formatIsUsable(const AudioFormat& format) const;
  void logCapture(const CaptureFigures& figures, const char* classification) const;

  Executor& executor_;
  AudioEngine& audioEngine_;
  CapturePermissions& permissions_;
  std::shared_ptr<WhisperRuntime> runtime_;
  Logger logger_{"WhisperCapture"};
  Logger earlyLogger_{"WhisperEarlyTranscription"};
  // Deferred work holds this weakly and does nothing once the service is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  WhisperRuntimeState runtimeState_;
  bool inputTapInstalled_ = false;
  std::optional<Uuid> activeGeneration_;
  std::optional<std::filesystem::path> activeModelURL_;
  std::string activeLocaleIdentifier_;
  std::string activeInitialPrompt_;
  std::vector<std::string> activePreferredLanguages_;
  std::shared_ptr<WhisperPCMAccumulator> accumulator_;
  CompletionHandler completionHandler_;
  TaskHandle inferenceTask_;
  TaskHandle stopTask_;
  TaskHandle prewarmTask_;
  std::shared_ptr<WhisperCancellation> cancellation_;
  std::optional<EarlyTranscription> early_;
  bool isStopping_ = false;
  Transcriber externalTranscriber_;
};

}  // namespace kiv
