#pragma once
// A Whisper runtime whose loads and transcriptions stay pending until the test ends them, in
// any order, with any outcome. It records every call.
#include "KivVeskVoice/Whisper/WhisperRuntime.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

class ScriptedWhisperRuntime final : public WhisperRuntime {
 public:
  struct Load {
    std::filesystem::path modelURL;
    Completion<void> completion;
  };
  struct Transcription {
    std::vector<float> samples;
    std::filesystem::path modelURL;
    std::string language;
    std::vector<std::string> preferredLanguages;
    std::string initialPrompt;
    std::shared_ptr<WhisperCancellation> cancellation;
    Completion<WhisperTranscription> completion;
  };

  void prepareModel(const std::filesystem::path& modelURL, Completion<void> completion) override {
    loads.push_back({modelURL, std::move(completion)});
  }
  void unload(std::function<void()> completion) override {
    ++unloadCount;
    if (completion) completion();
  }
  void transcribeWithLanguage(std::vector<float> samples, const std::filesystem::path& modelURL,
                              std::string language, std::vector<std::string> preferredLanguages,
                              std::string initialPrompt, std::shared_ptr<WhisperCancellation> cancellation,
                              Completion<WhisperTranscription> completion) override {
    transcriptions.push_back({std::move(samples), modelURL, std::move(language), std::move(preferredLanguages),
                              std::move(initialPrompt), std::move(cancellation), std::move(completion)});
  }

  // Ends the oldest pending load.
  void finishLoad(std::expected<void, WhisperInferenceError> outcome = {}) {
    Load load = std::move(loads.front());
    loads.pop_front();
    load.completion(outcome);
  }
  void finishTranscription(std::expected<WhisperTranscription, WhisperInferenceError> outcome) {
    Transcription transcription = std::move(transcriptions.front());
    transcriptions.pop_front();
    transcription.completion(std::move(outcome));
  }

  std::deque<Load> loads;
  std::deque<Transcription> transcriptions;
  int unloadCount = 0;
};

}  // namespace kiv::testing
