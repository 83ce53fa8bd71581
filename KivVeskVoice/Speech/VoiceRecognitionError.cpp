#include "KivVeskVoice/Speech/VoiceRecognitionError.h"

#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

std::string VoiceRecognitionError::errorDescription() const {
  using E = VoiceRecognitionError;
  return std::visit(
      Overloaded{
          [](const E::CaptureFailed& e) { return VoiceL10n::format("Microphone capture failed: %@", e.message); },
          [](const E::MicrophonePermissionRequired&) { return VoiceL10n::lookup("Microphone permission is required."); },
          [](const E::SpeechPermissionRequired&) {
            return VoiceL10n::lookup("Speech Recognition permission is required.");
          },
          [](const E::RecognizerUnavailable&) {
            return VoiceL10n::lookup("Speech recognition is currently unavailable.");
          },
          [](const E::OnDeviceRecognitionUnavailable&) {
            return VoiceL10n::lookup("On-device recognition is unavailable for this language.");
          },
          [](const E::MicrophoneUnavailable&) { return VoiceL10n::lookup("No usable microphone input is available."); },
          [](const E::AlreadyRunning&) { return VoiceL10n::lookup("Dictation is already running."); },
          [](const E::EmptyResult&) { return VoiceL10n::lookup("No speech was recognized."); },
      },
      value);
}

PlatformError VoiceRecognitionError::platformError() const {
  return PlatformError{"KivVoice.VoiceRecognitionError", static_cast<std::int64_t>(value.index()),
                       errorDescription()};
}

std::string errorDescription(const VoiceRecognitionFailure& failure) {
  if (auto* own = std::get_if<VoiceRecognitionError>(&failure)) return own->errorDescription();
  return std::get<PlatformError>(failure).description;
}

PlatformError platformError(const VoiceRecognitionFailure& failure) {
  if (auto* own = std::get_if<VoiceRecognitionError>(&failure)) return own->platformError();
  return std::get<PlatformError>(failure);
}

}  // namespace kiv
