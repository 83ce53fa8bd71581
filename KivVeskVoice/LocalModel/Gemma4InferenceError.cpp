#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedDescription(Gemma4InferenceError error) {
  switch (error) {
    case Gemma4InferenceError::modelUnavailable: return VoiceL10n::format("Download Gemma 4 before using local AI.");
    case Gemma4InferenceError::modelLoadFailed: return VoiceL10n::format("Gemma 4 could not be loaded on this Mac.");
    case Gemma4InferenceError::contextCreationFailed:
      return VoiceL10n::format("Gemma 4 could not reserve enough working memory.");
    case Gemma4InferenceError::inputTooLong:
      return VoiceL10n::format("This dictation is too long for local AI processing.");
    case Gemma4InferenceError::tokenizationFailed: return VoiceL10n::format("Gemma 4 could not prepare this text.");
    case Gemma4InferenceError::decodeFailed: return VoiceL10n::format("Gemma 4 stopped while processing this text.");
    case Gemma4InferenceError::samplingFailed: return VoiceL10n::format("Gemma 4 returned an invalid response.");
    case Gemma4InferenceError::emptyResponse: return VoiceL10n::format("Gemma 4 returned no text.");
    case Gemma4InferenceError::cancelled: return VoiceL10n::format("The operation was cancelled.");
  }
  return {};
}

}  // namespace kiv
