#include "KivVeskVoice/LocalModel/VoiceConversationError.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedDescription(VoiceConversationError error) {
  switch (error) {
    case VoiceConversationError::storageLimit:
      return VoiceL10n::format(
          "Conversation storage is full or unsupported. Delete an old conversation before continuing.");
    case VoiceConversationError::storageUnavailable:
      return VoiceL10n::format(
          "Conversation history could not be opened or saved. Existing history has not been replaced.");
    case VoiceConversationError::inputTooLong:
      return VoiceL10n::format("Send up to 4,000 characters at a time. Split longer text into several messages.");
    case VoiceConversationError::diskFull:
      return VoiceL10n::format(
          "There is not enough disk space to save the conversation history. Free up space on your Mac and try "
          "again; existing history has not been replaced.");
  }
  return {};
}

}  // namespace kiv
