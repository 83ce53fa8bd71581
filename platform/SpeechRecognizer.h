#pragma once
// The system speech recognizer: one recognizer per locale, reporting whether it is available
// and can work on the device alone, running recognition tasks over requests that the capture
// feeds with audio buffers.
#include "platform/AudioEngine.h"
#include "platform/PlatformError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

enum class SpeechRecognitionTaskHint { unspecified, dictation, search, confirmation };

struct SpeechRecognitionRequestSettings {
  bool shouldReportPartialResults = true;
  bool addsPunctuation = false;
  SpeechRecognitionTaskHint taskHint = SpeechRecognitionTaskHint::unspecified;
  bool requiresOnDeviceRecognition = false;
  std::vector<std::string> contextualStrings;

  friend bool operator==(const SpeechRecognitionRequestSettings&, const SpeechRecognitionRequestSettings&) = default;
};

// A request fed with audio buffers while the recognizer reads them. `append` is called on
// the audio thread, everything else on the main thread; the request guards its own buffers.
class SpeechAudioBufferRecognitionRequest {
 public:
  explicit SpeechAudioBufferRecognitionRequest(SpeechRecognitionRequestSettings settings)
      : settings_(std::move(settings)) {}

  const SpeechRecognitionRequestSettings& settings() const { return settings_; }

  void append(const AudioPCMBuffer& buffer) {
    std::lock_guard lock(mutex_);
    if (!audioEnded_) buffers_.push_back(buffer);
  }
  void endAudio() {
    std::lock_guard lock(mutex_);
    audioEnded_ = true;
  }
  bool audioEnded() const {
    std::lock_guard lock(mutex_);
    return audioEnded_;
  }
  // Takes the buffers appended so far, for the recognizer that reads them.
  std::vector<AudioPCMBuffer> takeBuffers() {
    std::lock_guard lock(mutex_);
    return std::exchange(buffers_, {});
  }
  std::size_t pendingBufferCount() const {
    std::lock_guard lock(mutex_);
    return buffers_.size();
  }

 private:
  const SpeechRecognitionRequestSettings settings_;
  mutable std::mutex mutex_;
  std::vector<AudioPCMBuffer> buffers_;
  bool audioEnded_ = false;
};

struct SpeechRecognitionResult {
  // The formatted string of the best transcription.
  std::string bestTranscription;
  bool isFinal = false;

  friend bool operator==(const SpeechRecognitionResult&, const SpeechRecognitionResult&) = default;
};

class SpeechRecognitionTask {
 public:
  virtual ~SpeechRecognitionTask() = default;
  virtual void cancel() = 0;
};

class SpeechRecognizer {
 public:
  // The error a recognition task reports when it heard no speech.
  static constexpr std::string_view noSpeechErrorDomain = "kAFAssistantErrorDomain";
  static constexpr std::int64_t noSpeechErrorCode = 1110;
  static PlatformError noSpeechError() {
    return PlatformError{std::string(noSpeechErrorDomain), noSpeechErrorCode, "No speech detected"};
  }

  // Called with a result, an error, or both; possibly on any thread.
  using ResultHandler = std::function<void(std::optional<SpeechRecognitionResult>, std::optional<PlatformError>)>;

  virtual ~SpeechRecognizer() = default;
  virtual std::string localeIdentifier() const = 0;
  virtual bool isAvailable() const = 0;
  virtual bool supportsOnDeviceRecognition() const = 0;
  virtual std::shared_ptr<SpeechRecognitionTask> recognitionTask(
      std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) = 0;
};

class SpeechRecognizerFactory {
 public:
  virtual ~SpeechRecognizerFactory() = default;
  // The recognizer for a locale, or none when the system has none for it.
  virtual std::shared_ptr<SpeechRecognizer> recognizer(std::string_view localeIdentifier) = 0;
  // Whether the system has a speech recognizer at all; where it has none, only a local speech
  // model can recognize.
  virtual bool hasSystemRecognizer() const { return true; }
};

}  // namespace kiv
