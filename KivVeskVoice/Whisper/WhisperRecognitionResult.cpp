#include "KivVeskVoice/Whisper/WhisperRecognitionResult.h"

#include "common/Overloaded.h"

namespace kiv {

std::string errorDescription(const WhisperRecognitionFailure& failure) {
  return std::visit(Overloaded{
                        [](const VoiceRecognitionError& e) { return e.errorDescription(); },
                        [](const WhisperInferenceError& e) { return e.errorDescription(); },
                        [](const PlatformError& e) { return e.description; },
                    },
                    failure);
}

namespace WhisperInferenceFailurePolicy {

WhisperInferenceFailureDisposition disposition(const WhisperRecognitionFailure& error) {
  using D = WhisperInferenceFailureDisposition;
  auto* inference = std::get_if<WhisperInferenceError>(&error);
  if (!inference) return D::hardFailure;
  if (inference->is<WhisperInferenceError::InvalidAudio>()) return D::noSpeech;
  if (inference->is<WhisperInferenceError::UnsupportedLanguage>() ||
      inference->is<WhisperInferenceError::LanguageDetectionFailed>())
    return D::languageFailure;
  return D::hardFailure;
}

WhisperRuntimeState runtimeState(const WhisperRecognitionFailure& error, const std::filesystem::path& modelURL) {
  if (disposition(error) != WhisperInferenceFailureDisposition::hardFailure)
    return WhisperRuntimeState::Ready{modelURL};
  auto* inference = std::get_if<WhisperInferenceError>(&error);
  const bool cannotLoad = inference && inference->is<WhisperInferenceError::ModelLoadFailed>();
  return WhisperRuntimeState::Failed{modelURL, errorDescription(error), cannotLoad};
}

bool wholeRecordingMayAnswerOtherwise(const WhisperInferenceError& error) {
  return !error.is<WhisperInferenceError::UnsupportedLanguage>() && !error.is<WhisperInferenceError::ModelLoadFailed>();
}

}  // namespace WhisperInferenceFailurePolicy

}  // namespace kiv
