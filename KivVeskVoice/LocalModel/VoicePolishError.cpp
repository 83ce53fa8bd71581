#include "KivVeskVoice/LocalModel/VoicePolishError.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedDescription(VoicePolishError error) {
  switch (error) {
    case VoicePolishError::unavailable: return VoiceL10n::format("On-device AI polishing is unavailable.");
    case VoicePolishError::translationUnavailable:
      return VoiceL10n::format("Download Gemma 4 before using local translation.");
    case VoicePolishError::inputTooLong: return VoiceL10n::format("This dictation is too long to polish safely.");
    case VoicePolishError::emptyResponse: return VoiceL10n::format("The on-device model returned no text.");
  }
  return {};
}

}  // namespace kiv
