#pragma once
// What the recognition service needs of the local Whisper runtime. The real one is the
// runtime actor over whisper.cpp; tests put a scripted one in its place to decide when each
// load or transcription ends and how. Completions run on the service's main executor.
#include "speechruntime/WhisperCancellation.h"
#include "speechruntime/WhisperInferenceService.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class WhisperRuntime {
 public:
  template <class T>
  using Completion = std::function<void(std::expected<T, WhisperInferenceError>)>;

  virtual ~WhisperRuntime() = default;
  virtual void prepareModel(const std::filesystem::path& modelURL, Completion<void> completion) = 0;
  virtual void unload(std::function<void()> completion) = 0;
  virtual void transcribeWithLanguage(std::vector<float> samples, const std::filesystem::path& modelURL,
                                      std::string language, std::vector<std::string> preferredLanguages,
                                      std::string initialPrompt, std::shared_ptr<WhisperCancellation> cancellation,
                                      Completion<WhisperTranscription> completion) = 0;
};

// The runtime actor over whisper.cpp.
class WhisperInferenceRuntime final : public WhisperRuntime {
 public:
  explicit WhisperInferenceRuntime(Executor& main, std::shared_ptr<WhisperEngine> engine = makeShimWhisperEngine())
      : inference_(main, std::move(engine)) {}

  void prepareModel(const std::filesystem::path& modelURL, Completion<void> completion) override {
    inference_.prepareModel(modelURL, std::move(completion));
  }
  void unload(std::function<void()> completion) override { inference_.unload(std::move(completion)); }
  void transcribeWithLanguage(std::vector<float> samples, const std::filesystem::path& modelURL, std::string language,
                              std::vector<std::string> preferredLanguages, std::string initialPrompt,
                              std::shared_ptr<WhisperCancellation> cancellation,
                              Completion<WhisperTranscription> completion) override {
    inference_.transcribeWithLanguage(std::move(samples), modelURL, std::move(language), std::move(preferredLanguages),
                                      std::move(initialPrompt), std::move(cancellation), std::move(completion));
  }

 private:
  WhisperInferenceService inference_;
};

}  // namespace kiv
