#pragma once
// What the polish and translation service needs of the local model: preparing and releasing
// it, and the two dictation prompts. Each call blocks until the model is done; `cancel` stops
// it at the model's next checkpoint with `cancelled`.
#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv {

class GemmaDictationRewriting {
 public:
  virtual ~GemmaDictationRewriting() = default;

  // Loads the file and makes a 2048-token context.
  virtual std::expected<void, Gemma4InferenceError> prewarm(const std::filesystem::path& modelURL,
                                                            std::stop_token cancel) = 0;
  virtual void unload() = 0;
  virtual std::expected<std::string, Gemma4InferenceError> polish(const std::string& dictation,
                                                                  const std::string& localeIdentifier,
                                                                  const std::vector<std::string>& protectedTokens,
                                                                  const std::string& customInstructions,
                                                                  const std::filesystem::path& modelURL,
                                                                  std::stop_token cancel) = 0;
  virtual std::expected<std::string, Gemma4InferenceError> translate(const std::string& dictation,
                                                                     const std::string& sourceLocaleIdentifier,
                                                                     const std::string& targetLocaleIdentifier,
                                                                     const std::vector<std::string>& protectedTokens,
                                                                     const std::filesystem::path& modelURL,
                                                                     std::stop_token cancel) = 0;
};

}  // namespace kiv
