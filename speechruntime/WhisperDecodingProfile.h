#pragma once
// The decoding settings the runtime applies to every transcription, as the shim states them.
#include <cstdint>

namespace kiv {

struct WhisperDecodingProfile {
  enum class Strategy { greedy = 0, beamSearch = 1 };

  Strategy strategy = Strategy::greedy;
  std::int32_t beamSize = 0;
  std::int32_t bestOf = 0;
  float temperature = 0;
  float temperatureIncrement = 0;
  float entropyThreshold = 0;
  float logProbabilityThreshold = 0;
  float noSpeechThreshold = 0;
  bool usesPreviousCallContext = false;
  bool generatesTimestamps = false;
  bool suppressesBlank = false;
  bool suppressesNonSpeechTokens = false;

  // The profile of the shim's decoder.
  static WhisperDecodingProfile shipping();

  friend bool operator==(const WhisperDecodingProfile&, const WhisperDecodingProfile&) = default;
};

}  // namespace kiv
