#include "platform/sim/SimulatedSpeechRecognizer.h"

namespace kiv {

std::shared_ptr<SpeechRecognitionTask> SimulatedSpeechRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) {
  auto task = std::make_shared<SimulatedRecognitionTask>(std::move(request), std::move(handler));
  tasks_.push_back(task);
  return task;
}

std::shared_ptr<SimulatedSpeechRecognizer> SimulatedSpeechRecognizerFactory::add(std::string localeIdentifier) {
  auto recognizer = std::make_shared<SimulatedSpeechRecognizer>(localeIdentifier);
  recognizers_[std::move(localeIdentifier)] = recognizer;
  return recognizer;
}

std::shared_ptr<SpeechRecognizer> SimulatedSpeechRecognizerFactory::recognizer(std::string_view localeIdentifier) {
  requested_.emplace_back(localeIdentifier);
  auto it = recognizers_.find(localeIdentifier);
  return it == recognizers_.end() ? nullptr : it->second;
}

}  // namespace kiv
