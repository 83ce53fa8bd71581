#include "KivVeskVoice/Whisper/WhisperPCMConditioner.h"

#include <algorithm>
#include <cmath>

namespace kiv::WhisperPCMConditioner {

namespace {
constexpr double targetRootMeanSquare = 0.06;
constexpr double maximumGain = 6;
constexpr float ceiling = 0.95f;
}  // namespace

std::vector<float> condition(std::vector<float> samples) {
  if (samples.empty()) return samples;
  double sum = 0;
  for (float& sample : samples) {
    if (!std::isfinite(sample)) sample = 0;
    sum += sample;
  }
  const double mean = sum / static_cast<double>(samples.size());
  double sumOfSquares = 0;
  float peak = 0;
  for (float& sample : samples) {
    sample = static_cast<float>(sample - mean);
    sumOfSquares += static_cast<double>(sample) * sample;
    peak = std::max(peak, std::abs(sample));
  }
  const double rootMeanSquare = std::sqrt(sumOfSquares / static_cast<double>(samples.size()));
  if (!(rootMeanSquare > 0) || !(peak > 0)) return samples;
  const double levelGain = std::clamp(targetRootMeanSquare / rootMeanSquare, 1.0, maximumGain);
  const double peakGain = ceiling / peak;
  const float gain = static_cast<float>(std::min(levelGain, peakGain));
  for (float& sample : samples) sample = std::clamp(sample * gain, -ceiling, ceiling);
  return samples;
}

}  // namespace kiv::WhisperPCMConditioner
