#pragma once
// A scripted speech recognizer for tests. Every recognition task it starts is kept, with its
// request and handler, so the test decides what each task reports and when; a cancelled task
// can still report, as the real recognizer sometimes does.
#include "platform/SpeechRecognizer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class SimulatedRecognitionTask : public SpeechRecognitionTask {
 public:
  SimulatedRecognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                           SpeechRecognizer::ResultHandler handler)
      : request_(std::move(request)), handler_(std::move(handler)) {}

  void cancel() override { ++cancelCount_; }
  bool isCancelled() const { return cancelCount_ > 0; }
  int cancelCount() const { return cancelCount_; }
  const std::shared_ptr<SpeechAudioBufferRecognitionRequest>& request() const { return request_; }

  void deliver(std::optional<SpeechRecognitionResult> result, std::optional<PlatformError> error) const {
    handler_(std::move(result), std::move(error));
  }
  void deliverPartial(std::string text) const { deliver(SpeechRecognitionResult{std::move(text), false}, {}); }
  void deliverFinal(std::string text) const { deliver(SpeechRecognitionResult{std::move(text), true}, {}); }
  void deliverError(PlatformError error) const { deliver(std::nullopt, std::move(error)); }

 private:
  std::shared_ptr<SpeechAudioBufferRecognitionRequest> request_;
  SpeechRecognizer::ResultHandler handler_;
  int cancelCount_ = 0;
};

class SimulatedSpeechRecognizer : public SpeechRecognizer {
 public:
  explicit SimulatedSpeechRecognizer(std::string localeIdentifier) : localeIdentifier_(std::move(localeIdentifier)) {}

  void setAvailable(bool available) { available_ = available; }
  void setSupportsOnDeviceRecognition(bool supported) { onDevice_ = supported; }

  const std::vector<std::shared_ptr<SimulatedRecognitionTask>>& tasks() const { return tasks_; }
  // The most recently started task; null before the first.
  std::shared_ptr<SimulatedRecognitionTask> latestTask() const { return tasks_.empty() ? nullptr : tasks_.back(); }

  std::string localeIdentifier() const override { return localeIdentifier_; }
  bool isAvailable() const override { return available_; }
  bool supportsOnDeviceRecognition() const override { return onDevice_; }
  std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                         ResultHandler handler) override;

 private:
  std::string localeIdentifier_;
  bool available_ = true;
  bool onDevice_ = true;
  std::vector<std::shared_ptr<SimulatedRecognitionTask>> tasks_;
};

// Hands out the recognizers a test registered, by exact locale identifier; none otherwise.
class SimulatedSpeechRecognizerFactory : public SpeechRecognizerFactory {
 public:
  std::shared_ptr<SimulatedSpeechRecognizer> add(std::string localeIdentifier);
  const std::vector<std::string>& requestedIdentifiers() const { return requested_; }

  std::shared_ptr<SpeechRecognizer> recognizer(std::string_view localeIdentifier) override;
  bool hasSystemRecognizer() const override { return hasSystemRecognizer_; }
  // A desktop with no system recognizer, as Linux is.
  void setHasSystemRecognizer(bool value) { hasSystemRecognizer_ = value; }

 private:
  bool hasSystemRecognizer_ = true;
  std::map<std::string, std::shared_ptr<SimulatedSpeechRecognizer>, std::less<>> recognizers_;
  std::vector<std::string> requested_;
};

}  // namespace kiv
