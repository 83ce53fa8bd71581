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

// whisper.cpp through the C shim. Making one routes the library logs first.
std::shared_ptr<WhisperEngine> makeShimWhisperEngine();

// Sends the log lines of whisper.cpp and ggml to the logger (categories "whisper.cpp" and
// "ggml"): warnings and errors are kept, information and debug lines dropped. Done once per
// process; later calls do nothing.
void routeWhisperLogs();

}  // namespace kiv
