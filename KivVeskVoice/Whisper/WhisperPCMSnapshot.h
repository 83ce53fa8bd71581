#pragma once
// What one capture produced: the 16 kHz mono samples before conditioning, and their levels.
#include <vector>

namespace kiv {

inline constexpr double whisperOutputSampleRate = 16000;

struct WhisperPCMSnapshot {
  std::vector<float> samples;
  // The capture hit the 600 s limit or got a buffer it could not read: not to be transcribed.
  bool exceededSafetyLimit = false;
  double rootMeanSquare = 0;  // over the finite samples, divided by the count of all samples
  float peakMagnitude = 0;    // the largest absolute finite sample

  friend bool operator==(const WhisperPCMSnapshot&, const WhisperPCMSnapshot&) = default;
};

}  // namespace kiv
