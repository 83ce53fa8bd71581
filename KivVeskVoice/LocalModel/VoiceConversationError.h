#pragma once
#include <string>

namespace kiv {

// Failures of the chat history and of a chat question, as the user sees them.
enum class VoiceConversationError {
  storageLimit,
  storageUnavailable,
  inputTooLong,
};

// The user-facing sentence of each case, through the "Localizable" table.
std::string localizedDescription(VoiceConversationError error);

}  // namespace kiv
