#include "speechruntime/WhisperEngine.h"

#include "common/LibraryLog.h"

#include <mutex>

namespace kiv {

namespace {

LibraryLogLevel libraryLevel(std::int32_t level) {
  switch (level) {
    case KIV_WHISPER_LOG_WARNING: return LibraryLogLevel::warning;
    case KIV_WHISPER_LOG_ERROR: return LibraryLogLevel::error;
    case KIV_WHISPER_LOG_CONTINUATION: return LibraryLogLevel::continuation;
    case KIV_WHISPER_LOG_INFO: return LibraryLogLevel::info;
    default: return LibraryLogLevel::debug;
  }
}

void writeLibraryLine(std::int32_t source, std::int32_t level, const char* text, void*) {
  // Never destroyed: a model freed while the process exits may still log.
  static const LibraryLog* const whisper = new LibraryLog("whisper.cpp");
  static const LibraryLog* const ggml = new LibraryLog("ggml");
  (source == KIV_WHISPER_LOG_SOURCE_GGML ? ggml : whisper)->write(libraryLevel(level), text);
}

class ShimWhisperEngine final : public WhisperEngine {
 public:
  kiv_whisper_context* createContext(const char* modelPath) override { return kiv_whisper_context_create(modelPath); }
  void freeContext(kiv_whisper_context* context) override { kiv_whisper_context_free(context); }
  std::int32_t detectLanguage(kiv_whisper_context* context, const float* samples, std::int32_t sampleCount,
                              std::int32_t threadCount, float* probabilities, std::int32_t probabilityCount) override {
    return kiv_whisper_detect_language(context, samples, sampleCount, threadCount, probabilities, probabilityCount);
  }
  std::int32_t transcribe(kiv_whisper_context* context, const float* samples, std::int32_t sampleCount,
                          const char* language, const char* initialPrompt, std::int32_t threadCount,
                          kiv_whisper_abort_callback abortCallback, void* userData) override {
    return kiv_whisper_transcribe(context, samples, sampleCount, language, initialPrompt, threadCount, abortCallback,
                                  userData);
  }
  std::int32_t segmentCount(kiv_whisper_context* context) override { return kiv_whisper_segment_count(context); }
  const char* segmentText(kiv_whisper_context* context, std::int32_t index) override {
    return kiv_whisper_segment_text(context, index);
  }
};

}  // namespace

void routeWhisperLogs() {
  static std::once_flag once;
  std::call_once(once, [] { kiv_whisper_log_set(writeLibraryLine, nullptr); });
}

std::shared_ptr<WhisperEngine> makeShimWhisperEngine() {
  routeWhisperLogs();
  return std::make_shared<ShimWhisperEngine>();
}

}  // namespace kiv
