#pragma once
// Languages of the local Whisper runtime: whisper.cpp's codes and ids, the check of a requested
// language, the user's preferred languages, and the choice of the decoding language from
// whisper.cpp's language probabilities.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speechruntime/WhisperInferenceError.h"

namespace kiv {

// The language chosen for one transcription.
struct WhisperLanguageDetection {
  std::string code;  // the whisper.cpp code the transcription is decoded in
  float probability = 0;
  bool needsReview = false;               // probability below 0.5, or under one second of audio
  bool preferredLanguageApplied = false;  // a preferred language won over a more probable one

  friend bool operator==(const WhisperLanguageDetection&, const WhisperLanguageDetection&) = default;
};

namespace WhisperLanguageSupport {

// Languages with ids 0 ... 98 may be used; later ids are not supported and never detected.
inline constexpr std::int32_t supportedLanguageCount = 99;

// whisper.cpp's id for a code (any id, no upper bound); none when whisper.cpp does not know it.
std::optional<std::int32_t> tokenID(std::string_view code);

}  // namespace WhisperLanguageSupport

namespace WhisperLanguageDetectionPolicy {

inline constexpr std::size_t maximumPreferredLanguages = 8;
inline constexpr float minimumPreferredProbability = 0.1f;
inline constexpr float reviewProbability = 0.5f;
inline constexpr std::int64_t reviewSampleCount = 16000;

// "auto" for "auto" or "automatic"; otherwise the canonical whisper.cpp code of a supported
// language.
std::expected<std::string, WhisperInferenceError> validatedCode(std::string_view requested);

// Each preferred code in its canonical form; at most eight, every one a supported language.
std::expected<std::vector<std::string>, WhisperInferenceError> canonicalPreferredCodes(
    std::span<const std::string> preferred);

// Picks the decoding language from one probability per language id, favouring a preferred
// language that is at least 0.1 probable and at least half as probable as the top language.
std::expected<WhisperLanguageDetection, WhisperInferenceError> select(std::span<const float> probabilities,
                                                                      std::span<const std::string> preferredCodes,
                                                                      std::int64_t sampleCount);

}  // namespace WhisperLanguageDetectionPolicy

}  // namespace kiv
