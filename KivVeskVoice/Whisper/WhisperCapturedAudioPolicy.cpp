#include "KivVeskVoice/Whisper/WhisperCapturedAudioPolicy.h"

#include <algorithm>
#include <cmath>

namespace kiv::WhisperCapturedAudioPolicy {

bool isUsable(const WhisperPCMSnapshot& snapshot) {
  const std::vector<float>& samples = snapshot.samples;
  if (samples.empty()) return false;
  const double count = static_cast<double>(samples.size());
  if (count / whisperOutputSampleRate * 1000 < minimumDurationMilliseconds) return false;
  auto finite = [](float sample) { return std::isfinite(sample) ? sample : 0.0f; };
  double sum = 0;
  for (float sample : samples) sum += finite(sample);
  const double mean = sum / count;
  // The snapshot's own levels include any DC offset, which is not speech.
  double sumOfSquares = 0;
  float peak = 0;
  for (float sample : samples) {
    const float centred = static_cast<float>(finite(sample) - mean);
    sumOfSquares += static_cast<double>(centred) * centred;
    peak = std::max(peak, std::abs(centred));
  }
  return std::sqrt(sumOfSquares / count) >= minimumRootMeanSquare && peak >= minimumPeak;
}

}  // namespace kiv::WhisperCapturedAudioPolicy
