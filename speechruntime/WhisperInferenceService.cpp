#include "speechruntime/WhisperInferenceService.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

#include "common/Logger.h"
#include "common/Processors.h"
#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

namespace kiv {

// The loaded model; freeing the box frees the whisper.cpp context.
struct WhisperInferenceService::ContextBox {
  std::shared_ptr<WhisperEngine> engine;
  kiv_whisper_context* pointer;
  std::filesystem::path modelPath;

  ContextBox(std::shared_ptr<WhisperEngine> e, kiv_whisper_context* p, std::filesystem::path path)
      : engine(std::move(e)), pointer(p), modelPath(std::move(path)) {}
  ~ContextBox() { engine->freeContext(pointer); }
  ContextBox(const ContextBox&) = delete;
  ContextBox& operator=(const ContextBox&) = delete;
};

bool whisperAbortCallback(void* userData) {
  if (userData == nullptr) return false;
  return static_cast<const WhisperCancellation*>(userData)->isCancelled();
}

std::int32_t whisperThreadCount() { return std::clamp(freeProcessorCount(), 1, 4); }

namespace {

const Logger& logger() {
  static const Logger log("WhisperRuntime");
  return log;
}

bool isSet(const WhisperCancellation* cancellation) { return cancellation != nullptr && cancellation->isCancelled(); }

}  // namespace

WhisperInferenceService::WhisperInferenceService(Executor& main, std::shared_ptr<WhisperEngine> engine)
    : main_(main), engine_(std::move(engine)) {}

WhisperInferenceService::~WhisperInferenceService() = default;

void WhisperInferenceService::prepareModel(std::filesystem::path modelPath, Completion<void> completion) {
  queue_.async(
      main_, [this, path = std::move(modelPath)] { return loadModel(path); },
      [completion = std::move(completion)](Result<void> result) {
        if (completion) completion(std::move(result));
      });
}

void WhisperInferenceService::unload(std::function<void()> completion) {
  queue_.async(
      main_, [this] { context_.reset(); },
      [completion = std::move(completion)] {
        if (completion) completion();
      });
}

void WhisperInferenceService::transcribe(std::vector<float> samples, std::filesystem::path modelPath,
                                         std::string language, std::string initialPrompt,
                                         std::shared_ptr<WhisperCancellation> cancellation,
                                         Completion<std::string> completion) {
  transcribeWithLanguage(std::move(samples), std::move(modelPath), std::move(language), {}, std::move(initialPrompt),
                         std::move(cancellation),
                         [completion = std::move(completion)](Result<WhisperTranscription> result) {
                           if (!completion) return;
                           if (result) {
                             completion(std::move(result->text));
                           } else {
                             completion(std::unexpected(std::move(result.error())));
                           }
                         });
}

void WhisperInferenceService::transcribeWithLanguage(std::vector<float> samples, std::filesystem::path modelPath,
                                                     std::string language, std::vector<std::string> preferredLanguages,
                                                     std::string initialPrompt,
                                                     std::shared_ptr<WhisperCancellation> cancellation,
                                                     Completion<WhisperTranscription> completion) {
  queue_.async(
      main_,
      [this, samples = std::move(samples), path = std::move(modelPath), language = std::move(language),
       preferred = std::move(preferredLanguages), prompt = std::move(initialPrompt),
       cancellation = std::move(cancellation)] {
        return run(samples, path, language, preferred, prompt, cancellation.get());
      },
      [completion = std::move(completion)](Result<WhisperTranscription> result) {
        if (completion) completion(std::move(result));
      });
}

WhisperInferenceService::Result<void> WhisperInferenceService::loadModel(const std::filesystem::path& modelPath) {
  if (context_ && context_->modelPath == modelPath) return {};
  if (::access(modelPath.c_str(), R_OK) != 0) return std::unexpected(WhisperInferenceError::ModelLoadFailed{});
  kiv_whisper_context* pointer = engine_->createContext(modelPath.c_str());
  if (pointer == nullptr) return std::unexpected(WhisperInferenceError::ModelLoadFailed{});
  // Replacing the box frees the model loaded before, only now that the new one stands.
  context_ = std::make_unique<ContextBox>(engine_, pointer, modelPath);
  return {};
}

WhisperInferenceService::Result<WhisperTranscription> WhisperInferenceService::run(
    const std::vector<float>& samples, const std::filesystem::path& modelPath, const std::string& language,
    const std::vector<std::string>& preferredLanguages, const std::string& initialPrompt,
    WhisperCancellation* cancellation) {
  if (samples.empty() || samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(WhisperInferenceError::InvalidAudio{});
  }
  if (isSet(cancellation)) return std::unexpected(WhisperInferenceError::Cancelled{});

  auto validated = WhisperLanguageDetectionPolicy::validatedCode(language);
  if (!validated) return std::unexpected(validated.error());
  auto preferred = WhisperLanguageDetectionPolicy::canonicalPreferredCodes(preferredLanguages);
  if (!preferred) return std::unexpected(preferred.error());

  if (auto loaded = loadModel(modelPath); !loaded) return std::unexpected(loaded.error());
  if (!context_) return std::unexpected(WhisperInferenceError::ModelLoadFailed{});

  const std::int32_t threads = whisperThreadCount();
  logger().debug("transcription threads=%d allowed=%d", threads, activeProcessorCount());
  std::string decodingLanguage = *validated;
  std::optional<WhisperLanguageDetection> detection;
  if (decodingLanguage == "auto") {
    auto detected = detect(samples, *preferred, threads, cancellation);
    if (!detected) return std::unexpected(detected.error());
    decodingLanguage = detected->code;
    detection = std::move(*detected);
  }

  const std::string prompt(prefixScalars(sanitizeUtf8(initialPrompt), maximumPromptScalars));
  const std::int32_t status =
      engine_->transcribe(context_->pointer, samples.data(), static_cast<std::int32_t>(samples.size()),
                          decodingLanguage.c_str(), prompt.c_str(), threads, whisperAbortCallback, cancellation);
  // A stop asked for by the user is reported as such, whatever status the abort left behind.
  if (isSet(cancellation)) return std::unexpected(WhisperInferenceError::Cancelled{});
  if (status != 0) {
    // The user's sentence leaves the library's status out; the log keeps it.
    logger().error("transcription_failed status=%d", status);
    return std::unexpected(WhisperInferenceError::TranscriptionFailed{status});
  }

  auto text = readSegments();
  if (!text) return std::unexpected(text.error());
  const std::string_view trimmed = safety_text::trimWhitespaceAndNewlines(*text);
  if (trimmed.empty()) return std::unexpected(WhisperInferenceError::InvalidAudio{});
  return WhisperTranscription{
      .text = std::string(prefixScalars(trimmed, maximumTextScalars)),
      .languageCode = std::move(decodingLanguage),
      .detection = std::move(detection),
  };
}

WhisperInferenceService::Result<WhisperLanguageDetection> WhisperInferenceService::detect(
    const std::vector<float>& samples, const std::vector<std::string>& preferredCodes, std::int32_t threadCount,
    const WhisperCancellation* cancellation) {
  const std::int32_t count = kiv_whisper_language_count();
  std::vector<float> probabilities(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
  const std::int32_t top = engine_->detectLanguage(context_->pointer, samples.data(),
                                                   static_cast<std::int32_t>(samples.size()), threadCount,
                                                   probabilities.data(), count);
  if (isSet(cancellation)) return std::unexpected(WhisperInferenceError::Cancelled{});
  if (top < 0) return std::unexpected(WhisperInferenceError::LanguageDetectionFailed{});
  return WhisperLanguageDetectionPolicy::select(probabilities, preferredCodes,
                                                static_cast<std::int64_t>(samples.size()));
}

WhisperInferenceService::Result<std::string> WhisperInferenceService::readSegments() {
  std::string text;
  const std::int32_t count = engine_->segmentCount(context_->pointer);
  for (std::int32_t i = 0; i < count; ++i) {
    const char* segment = engine_->segmentText(context_->pointer, i);
    if (segment == nullptr || !isValidUtf8(segment)) return std::unexpected(WhisperInferenceError::InvalidOutput{});
    text += segment;
  }
  return text;
}

}  // namespace kiv
