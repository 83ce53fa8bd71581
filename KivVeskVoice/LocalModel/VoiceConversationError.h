#pragma once
#include <string>

namespace kiv {

// Failures of the chat history and of a chat question, as the user sees them.
enum class VoiceConversationError {
  storageLimit,
  storageUnavailable,
  inputTooLong,
  // Writing the history failed for want of disk space: a case of storageUnavailable that the
  // user can mend, so it names the disk.
  diskFull,
};

// The user-facing sentence of each case, through the "Localizable" table.
std::string localizedDescription(VoiceConversationError error);

}  // namespace kiv
