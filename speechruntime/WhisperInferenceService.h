#pragma once
// The local Whisper runtime: an actor that owns at most one loaded whisper.cpp model, keeps it
// loaded between calls, and runs one operation at a time, in the order they were asked for, on
// its own serial queue. Each operation reports through its completion, posted to the main
// executor once the operation is done.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "speechruntime/WhisperCancellation.h"
#include "speechruntime/WhisperEngine.h"
#include "speechruntime/WhisperInferenceError.h"
#include "speechruntime/WhisperLanguageDetection.h"

namespace kiv {

struct WhisperTranscription {
  std::string text;          // trimmed, at most 16000 Unicode scalars
  std::string languageCode;  // the whisper.cpp code the text was decoded in
  std::optional<WhisperLanguageDetection> detection;  // present when the language was detected

  friend bool operator==(const WhisperTranscription&, const WhisperTranscription&) = default;
};

// The abort check whisper.cpp calls while decoding; `userData` is the session's
// WhisperCancellation, borrowed for the call.
bool whisperAbortCallback(void* userData);

// Threads for one transcription's detection and decoding: the processors this process may run on
// that other programs' runnable tasks leave free now (freeProcessorCount; this program's own
// threads never count), at least 1 and at most 4. Read on the actor's thread, which took its
// processors from its creator, once per transcription.
std::int32_t whisperThreadCount();

class WhisperInferenceService {
 public:
  template <class T>
  using Result = std::expected<T, WhisperInferenceError>;
  template <class T>
  using Completion = std::function<void(Result<T>)>;

  static constexpr std::size_t maximumTextScalars = 16000;
  static constexpr std::size_t maximumPromptScalars = 512;

  // Completions run on `main`, which must outlive the service.
  explicit WhisperInferenceService(Executor& main, std::shared_ptr<WhisperEngine> engine = makeShimWhisperEngine());
  // Finishes every operation already asked for, then stops the queue and frees the model.
  ~WhisperInferenceService();
  WhisperInferenceService(const WhisperInferenceService&) = delete;
  WhisperInferenceService& operator=(const WhisperInferenceService&) = delete;

  // Loads the model unless the same path is already loaded; a failed load keeps the old one.
  void prepareModel(std::filesystem::path modelPath, Completion<void> completion);
  void unload(std::function<void()> completion = {});
  void transcribe(std::vector<float> samples, std::filesystem::path modelPath, std::string language,
                  std::string initialPrompt, std::shared_ptr<WhisperCancellation> cancellation,
                  Completion<std::string> completion);
  // `language` is a whisper.cpp code, "auto" or "automatic"; `preferredLanguages` (at most 8)
  // guide automatic detection and are checked on every call.
  void transcribeWithLanguage(std::vector<float> samples, std::filesystem::path modelPath, std::string language,
                              std::vector<std::string> preferredLanguages, std::string initialPrompt,
                              std::shared_ptr<WhisperCancellation> cancellation,
                              Completion<WhisperTranscription> completion);

 private:
  struct ContextBox;

  // Run on the actor's queue only.
  Result<void> loadModel(const std::filesystem::path& modelPath);
  Result<WhisperTranscription> run(const std::vector<float>& samples, const std::filesystem::path& modelPath,
                                   const std::string& language, const std::vector<std::string>& preferredLanguages,
                                   const std::string& initialPrompt, WhisperCancellation* cancellation);
  Result<WhisperLanguageDetection> detect(const std::vector<float>& samples,
                                          const std::vector<std::string>& preferredCodes, std::int32_t threadCount,
                                          const WhisperCancellation* cancellation);
  Result<std::string> readSegments();

  Executor& main_;
  std::shared_ptr<WhisperEngine> engine_;
  std::unique_ptr<ContextBox> context_;
  SerialQueue queue_{"com.kivvoice.whisper"};  // last: it drains before the model goes
};

}  // namespace kiv
