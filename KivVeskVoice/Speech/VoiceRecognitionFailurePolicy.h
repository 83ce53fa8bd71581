#pragma once
// Tells the session controller whether a failed recognition merely heard no speech or really
// failed.
#include "KivVeskVoice/Speech/VoiceRecognitionError.h"

#include <string_view>

namespace kiv {

enum class VoiceRecognitionFailureDisposition { noSpeech, hardFailure };

// The case name, as the controller writes it into its log line.
std::string_view rawValue(VoiceRecognitionFailureDisposition disposition);

struct VoiceRecognitionFailurePolicy {
  static VoiceRecognitionFailureDisposition disposition(const VoiceRecognitionFailure& failure);
};

// The recognizer's "heard no speech" error, recognized by its domain and code alone.
bool isNoSpeechError(const PlatformError& error);
bool isNoSpeechError(const VoiceRecognitionFailure& failure);

}  // namespace kiv
