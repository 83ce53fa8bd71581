#pragma once
// What the conversation store needs to answer a chat question.
#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"
#include "KivVeskVoice/LocalModel/VoiceConversation.h"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace kiv {

class VoiceConversationResponding {
 public:
  virtual ~VoiceConversationResponding() = default;
  // `conversation` is as it was before this question. Blocks until the answer is ready;
  // `cancel` stops it at the next checkpoint with `Gemma4InferenceError::cancelled`.
  virtual std::expected<std::string, Gemma4InferenceError> respond(const std::string& question,
                                                                   const VoiceConversation& conversation,
                                                                   const std::string& localeIdentifier,
                                                                   const std::filesystem::path& modelURL,
                                                                   std::stop_token cancel) = 0;
};

}  // namespace kiv
