#pragma once
// The outcome of one Whisper capture session, and what a failed local transcription means
// for the session and for the runtime's state.
#include "KivVeskVoice/Speech/VoiceRecognitionError.h"
#include "KivVeskVoice/Whisper/WhisperRuntimeState.h"
#include "platform/PlatformError.h"
#include "speechruntime/WhisperInferenceError.h"
#include "speechruntime/WhisperLanguageDetection.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace kiv {

struct WhisperRecognitionResult {
  std::string text;
  // With the runtime, the locale of the language it decoded in; with an injected transcriber,
  // the locale the session was started with.
  std::string localeIdentifier;
  std::optional<WhisperLanguageDetection> detection;  // only when the runtime detected the language

  friend bool operator==(const WhisperRecognitionResult&, const WhisperRecognitionResult&) = default;
};

// A session fails with one of our errors, the runtime's own error, or an injected
// transcriber's error, each handed on unchanged.
using WhisperRecognitionFailure = std::variant<VoiceRecognitionError, WhisperInferenceError, PlatformError>;

std::string errorDescription(const WhisperRecognitionFailure& failure);

enum class WhisperInferenceFailureDisposition : std::int32_t { noSpeech = 0, languageFailure = 1, hardFailure = 2 };

namespace WhisperInferenceFailurePolicy {

WhisperInferenceFailureDisposition disposition(const WhisperRecognitionFailure& error);
// Ready again when the model itself is fine (no speech, a language problem); failed otherwise.
WhisperRuntimeState runtimeState(const WhisperRecognitionFailure& error, const std::filesystem::path& modelURL);
// Whether transcribing the whole recording may end otherwise than a try on its beginning that
// failed so. Not for a language the model refuses (refused before any audio is looked at) nor a
// model file that would not load (the same file would be loaded again).
bool wholeRecordingMayAnswerOtherwise(const WhisperInferenceError& error);

}  // namespace WhisperInferenceFailurePolicy

}  // namespace kiv
