#pragma once
// The failures of the local Whisper runtime, each with the sentence the user reads, looked up
// whole in the "Localizable" table.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct WhisperInferenceError {
  struct TranscriptionFailed {
    std::int32_t status;
    friend bool operator==(const TranscriptionFailed&, const TranscriptionFailed&) = default;
  };
  struct InvalidAudio {
    friend bool operator==(const InvalidAudio&, const InvalidAudio&) = default;
  };
  struct ModelLoadFailed {
    friend bool operator==(const ModelLoadFailed&, const ModelLoadFailed&) = default;
  };
  struct InvalidOutput {
    friend bool operator==(const InvalidOutput&, const InvalidOutput&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  struct UnsupportedLanguage {
    friend bool operator==(const UnsupportedLanguage&, const UnsupportedLanguage&) = default;
  };
  struct LanguageDetectionFailed {
    friend bool operator==(const LanguageDetectionFailed&, const LanguageDetectionFailed&) = default;
  };

  using Case = std::variant<TranscriptionFailed, InvalidAudio, ModelLoadFailed, InvalidOutput, Cancelled,
                            UnsupportedLanguage, LanguageDetectionFailed>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  WhisperInferenceError(C value) : value(std::move(value)) {}

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }

  std::string errorDescription() const;

  Case value;

  friend bool operator==(const WhisperInferenceError&, const WhisperInferenceError&) = default;
};

}  // namespace kiv
