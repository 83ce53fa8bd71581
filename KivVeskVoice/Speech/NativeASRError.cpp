#include "KivVeskVoice/Speech/NativeASRError.h"

#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

std::string errorDescription(NativeASRError error) {
  switch (error) {
    case NativeASRError::unavailable:
      return VoiceL10n::lookup("The experimental speech engine is unavailable. Reinstall the latest KivVoice.");
    case NativeASRError::busy: return VoiceL10n::lookup("The speech engine is busy. Please try again.");
    case NativeASRError::failed:
      return VoiceL10n::lookup("Local speech recognition failed. Please retry or select Whisper.");
    case NativeASRError::timeout:
      return VoiceL10n::lookup("Local speech recognition timed out. Please retry or select Whisper.");
    case NativeASRError::invalidModel:
      return VoiceL10n::lookup("The speech model failed verification. Download it again.");
  }
  return {};
}

std::string errorDescription(const NativeASRFailure& failure) {
  return std::visit(Overloaded{
                        [](NativeASRError e) { return errorDescription(e); },
                        [](const NativeASRCancelled&) { return VoiceL10n::lookup("The operation was cancelled."); },
                        [](const PlatformError& e) { return e.description; },
                    },
                    failure);
}

}  // namespace kiv
