#include "KivVeskVoice/Speech/VoiceRecognitionFailurePolicy.h"

#include "platform/SpeechRecognizer.h"

namespace kiv {

std::string_view rawValue(VoiceRecognitionFailureDisposition disposition) {
  switch (disposition) {
    case VoiceRecognitionFailureDisposition::noSpeech: return "noSpeech";
    case VoiceRecognitionFailureDisposition::hardFailure: return "hardFailure";
  }
  return "hardFailure";
}

bool isNoSpeechError(const PlatformError& error) {
  return error.domain == SpeechRecognizer::noSpeechErrorDomain && error.code == SpeechRecognizer::noSpeechErrorCode;
}

bool isNoSpeechError(const VoiceRecognitionFailure& failure) {
  auto* platform = std::get_if<PlatformError>(&failure);
  return platform && isNoSpeechError(*platform);
}

VoiceRecognitionFailureDisposition VoiceRecognitionFailurePolicy::disposition(const VoiceRecognitionFailure& failure) {
  if (isNoSpeechError(failure)) return VoiceRecognitionFailureDisposition::noSpeech;
  if (auto* own = std::get_if<VoiceRecognitionError>(&failure);
      own && own->is<VoiceRecognitionError::EmptyResult>())
    return VoiceRecognitionFailureDisposition::noSpeech;
  return VoiceRecognitionFailureDisposition::hardFailure;
}

}  // namespace kiv
