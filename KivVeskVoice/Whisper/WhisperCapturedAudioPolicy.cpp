#include "KivVeskVoice/Whisper/WhisperCapturedAudioPolicy.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

bool tailIsSilent(std::span<const float> samples, std::size_t headCount) {
  if (headCount > samples.size()) return false;
  const std::span<const float> head = samples.first(headCount);
  const std::span<const float> tail = samples.subspan(headCount);
  if (tail.empty()) return true;
  if (head.size() < tailFrameSamples) return false;
  auto finite = [](float sample) { return std::isfinite(sample) ? sample : 0.0f; };
  double sum = 0;
  for (float sample : head) sum += finite(sample);
  const double mean = sum / static_cast<double>(head.size());
  auto level = [&](std::span<const float> frame) {
    double squares = 0;
    for (float sample : frame) {
      const double centred = finite(sample) - mean;
      squares += centred * centred;
    }
    return std::sqrt(squares / static_cast<double>(frame.size()));
  };
  std::vector<double> levels;
  for (std::size_t at = 0; at + tailFrameSamples <= head.size(); at += tailFrameSamples)
    levels.push_back(level(head.subspan(at, tailFrameSamples)));
  std::sort(levels.begin(), levels.end());
  const double noise = levels[levels.size() / 10];
  const double speech = levels[levels.size() * 9 / 10];
  const double limit = std::min(std::max(2 * noise, minimumRootMeanSquare), speech / 10);
  for (std::size_t at = 0; at < tail.size(); at += tailFrameSamples) {
    if (level(tail.subspan(at, std::min(tailFrameSamples, tail.size() - at))) > limit) return false;
  }
  return true;
}

}  // namespace kiv::WhisperCapturedAudioPolicy
