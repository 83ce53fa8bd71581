#pragma once
// The calls the runtime makes on a loaded model. The one real implementation goes through the
// C shim; tests put a scripted one in its place to reach failures a real model cannot show.
#include <cstdint>
#include <memory>

#include "speechruntime/WhisperShim.h"

namespace kiv {

class WhisperEngine {
 public:
  virtual ~WhisperEngine() = default;

  virtual kiv_whisper_context* createContext(const char* modelPath) = 0;
  virtual void freeContext(kiv_whisper_context* context) = 0;
  virtual std::int32_t detectLanguage(kiv_whisper_context* context, const float* samples, std::int32_t sampleCount,
                                      std::int32_t threadCount, float* probabilities,
                                      std::int32_t probabilityCount) = 0;
  virtual std::int32_t transcribe(kiv_whisper_context* context, const float* samples, std::int32_t sampleCount,
                                  const char* language, const char* initialPrompt, std::int32_t threadCount,
                                  kiv_whisper_abort_callback abortCallback, void* userData) = 0;
  virtual std::int32_t segmentCount(kiv_whisper_context* context) = 0;
  virtual const char* segmentText(kiv_whisper_context* context, std::int32_t index) = 0;
};

// whisper.cpp through the C shim.
std::shared_ptr<WhisperEngine> makeShimWhisperEngine();

}  // namespace kiv
