#include "speechruntime/WhisperInferenceError.h"

#include "common/Overloaded.h"

namespace kiv {


std::string WhisperInferenceError::errorDescription() const {
  return std::visit(
      Overloaded{
          [](const TranscriptionFailed& c) {
            return "Whisper local transcription failed (code " + std::to_string(c.status) + ").";
          },
          [](const InvalidAudio&) { return std::string("No speech was recognized."); },
          [](const ModelLoadFailed&) { return std::string("Whisper could not load the verified local model."); },
          [](const InvalidOutput&) { return std::string("Whisper returned invalid text."); },
          [](const Cancelled&) { return std::string("Dictation canceled."); },
          [](const UnsupportedLanguage&) {
            return std::string("This language is not supported by the selected Whisper model.");
          },
          [](const LanguageDetectionFailed&) {
            return std::string("The spoken language could not be detected. Select a language and try again.");
          },
      },
      value);
}

}  // namespace kiv
