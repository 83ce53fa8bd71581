#include "speechruntime/WhisperEngine.h"

namespace kiv {

namespace {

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

std::shared_ptr<WhisperEngine> makeShimWhisperEngine() { return std::make_shared<ShimWhisperEngine>(); }

}  // namespace kiv
