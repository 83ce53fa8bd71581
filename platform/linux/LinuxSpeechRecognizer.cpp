#include "platform/linux/LinuxSpeechRecognizer.h"

namespace kiv {
namespace {

class FinishedTask : public SpeechRecognitionTask {
 public:
  void cancel() override {}
};

}  // namespace

PlatformError LinuxSpeechRecognizer::unavailableError() {
  return PlatformError{"KivVoice.SpeechRecognizer", 1, "This system has no speech recognizer."};
}

std::shared_ptr<SpeechRecognitionTask> LinuxSpeechRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioBufferRecognitionRequest>, ResultHandler handler) {
  if (handler) handler(std::nullopt, unavailableError());
  return std::make_shared<FinishedTask>();
}

std::shared_ptr<SpeechRecognizer> LinuxSpeechRecognizerFactory::recognizer(std::string_view localeIdentifier) {
  return std::make_shared<LinuxSpeechRecognizer>(std::string(localeIdentifier));
}

}  // namespace kiv
