#pragma once
// Linux has no system speech recognizer. The recognizer here says so, for every locale, so
// that a capture refuses to start with the recognizer-unavailable error; it never sends the
// audio anywhere else.
#include "platform/SpeechRecognizer.h"

namespace kiv {

class LinuxSpeechRecognizer : public SpeechRecognizer {
 public:
  explicit LinuxSpeechRecognizer(std::string localeIdentifier) : localeIdentifier_(std::move(localeIdentifier)) {}

  std::string localeIdentifier() const override { return localeIdentifier_; }
  bool isAvailable() const override { return false; }
  bool supportsOnDeviceRecognition() const override { return false; }
  // Never reached through an available check; if it is, the task fails at once.
  std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                         ResultHandler handler) override;

  static PlatformError unavailableError();

 private:
  std::string localeIdentifier_;
};

class LinuxSpeechRecognizerFactory : public SpeechRecognizerFactory {
 public:
  std::shared_ptr<SpeechRecognizer> recognizer(std::string_view localeIdentifier) override;
  bool hasSystemRecognizer() const override { return false; }
};

}  // namespace kiv
