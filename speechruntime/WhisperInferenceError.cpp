#include "speechruntime/WhisperInferenceError.h"

#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

std::string WhisperInferenceError::errorDescription() const {
  return std::visit(
      Overloaded{
          [](const TranscriptionFailed& c) {
            return VoiceL10n::format("Whisper local transcription failed (code %d).", c.status);
          },
          [](const InvalidAudio&) { return VoiceL10n::lookup("No speech was recognized."); },
          [](const ModelLoadFailed&) { return VoiceL10n::lookup("Whisper could not load the verified local model."); },
          [](const InvalidOutput&) { return VoiceL10n::lookup("Whisper returned invalid text."); },
          [](const Cancelled&) { return VoiceL10n::lookup("Dictation canceled."); },
          [](const UnsupportedLanguage&) {
            return VoiceL10n::lookup("This language is not supported by the selected Whisper model.");
          },
          [](const LanguageDetectionFailed&) {
            return VoiceL10n::lookup("The spoken language could not be detected. Select a language and try again.");
          },
      },
      value);
}

}  // namespace kiv
