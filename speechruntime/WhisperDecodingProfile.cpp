#include "speechruntime/WhisperDecodingProfile.h"

#include "speechruntime/WhisperShim.h"

namespace kiv {

WhisperDecodingProfile WhisperDecodingProfile::shipping() {
  const kiv_whisper_profile p = kiv_whisper_decode_profile();
  return WhisperDecodingProfile{
      .strategy = p.strategy == 1 ? Strategy::beamSearch : Strategy::greedy,
      .beamSize = p.beam_size,
      .bestOf = p.best_of,
      .temperature = p.temperature,
      .temperatureIncrement = p.temperature_increment,
      .entropyThreshold = p.entropy_threshold,
      .logProbabilityThreshold = p.log_probability_threshold,
      .noSpeechThreshold = p.no_speech_threshold,
      .usesPreviousCallContext = !p.no_context,
      .generatesTimestamps = !p.no_timestamps,
      .suppressesBlank = p.suppress_blank,
      .suppressesNonSpeechTokens = p.suppress_non_speech_tokens,
  };
}

}  // namespace kiv
