#pragma once
// The error of every capture path. Each case has one user-facing sentence, which is also its
// localization key.
#include "platform/PlatformError.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct VoiceRecognitionError {
  struct CaptureFailed {
    std::string message;
    friend bool operator==(const CaptureFailed&, const CaptureFailed&) = default;
  };
  struct MicrophonePermissionRequired {
    friend bool operator==(const MicrophonePermissionRequired&, const MicrophonePermissionRequired&) = default;
  };
  struct SpeechPermissionRequired {
    friend bool operator==(const SpeechPermissionRequired&, const SpeechPermissionRequired&) = default;
  };
  struct RecognizerUnavailable {
    friend bool operator==(const RecognizerUnavailable&, const RecognizerUnavailable&) = default;
  };
  struct OnDeviceRecognitionUnavailable {
    friend bool operator==(const OnDeviceRecognitionUnavailable&, const OnDeviceRecognitionUnavailable&) = default;
  };
  struct MicrophoneUnavailable {
    friend bool operator==(const MicrophoneUnavailable&, const MicrophoneUnavailable&) = default;
  };
  struct AlreadyRunning {
    friend bool operator==(const AlreadyRunning&, const AlreadyRunning&) = default;
  };
  struct EmptyResult {
    friend bool operator==(const EmptyResult&, const EmptyResult&) = default;
  };

  using Case = std::variant<CaptureFailed, MicrophonePermissionRequired, SpeechPermissionRequired,
                            RecognizerUnavailable, OnDeviceRecognitionUnavailable, MicrophoneUnavailable,
                            AlreadyRunning, EmptyResult>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  VoiceRecognitionError(C value) : value(std::move(value)) {}

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }

  // The user-facing sentence, through the "Localizable" table.
  std::string errorDescription() const;
  // The error as a domain and code, for log lines that name any error that way.
  PlatformError platformError() const;

  Case value;

  friend bool operator==(const VoiceRecognitionError&, const VoiceRecognitionError&) = default;
};

// What a recognition session can fail with: one of our own errors, or an error reported by
// the platform (the recognizer, the audio engine, or a caller's check).
using VoiceRecognitionFailure = std::variant<VoiceRecognitionError, PlatformError>;

std::string errorDescription(const VoiceRecognitionFailure& failure);
PlatformError platformError(const VoiceRecognitionFailure& failure);

}  // namespace kiv
