#include "KivVeskVoice/SessionState/VoiceSessionState.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

const std::string& VoiceSessionState::failureMessage() const {
  static const std::string none;
  if (const auto* failed = std::get_if<Failed>(&value)) return failed->message;
  return none;
}

std::string VoiceSessionState::title() const {
  switch (kindCase()) {
    case Case::failed:
      return VoiceL10n::format("Error");
    case Case::idle:
      return VoiceL10n::format("Ready");
    case Case::listening:
      return VoiceL10n::format("Listening…");
    case Case::processing:
      return VoiceL10n::format("Processing…");
    case Case::ready:
      return VoiceL10n::format("Dictation complete");
    case Case::inserted:
      return VoiceL10n::format("Inserted");
    case Case::submittedUnconfirmed:
      return VoiceL10n::format("Insertion submitted — verify the field");
  }
  return {};
}

}  // namespace kiv
