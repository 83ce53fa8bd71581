#include "KivVeskVoice/Whisper/WhisperAntiAliasFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv {

WhisperAntiAliasFilter::WhisperAntiAliasFilter(double sourceSampleRate) {
  constexpr double pi = std::numbers::pi;
  constexpr int centre = static_cast<int>(tapCount / 2);
  const double cutoff = std::min(0.45 * sourceSampleRate, 7000.0) / sourceSampleRate;
  std::array<double, tapCount> taps{};
  double sum = 0;
  for (std::size_t i = 0; i < tapCount; ++i) {
    const double m = static_cast<double>(static_cast<int>(i) - centre);
    const double ideal = std::abs(m) < 1e-12 ? 2 * cutoff : std::sin(2 * pi * cutoff * m) / (pi * m);
    const double phase = static_cast<double>(i) / static_cast<double>(tapCount - 1);
    const double window = 0.42 - 0.5 * std::cos(2 * pi * phase) + 0.08 * std::cos(4 * pi * phase);
    taps[i] = window * ideal;
    sum += taps[i];
  }
  for (std::size_t i = 0; i < tapCount; ++i) coefficients_[i] = static_cast<float>(taps[i] / sum);
}

float WhisperAntiAliasFilter::process(float sample) {
  delayLine_[writeIndex_] = std::isfinite(sample) ? sample : 0.0f;
  float sum = 0;
  // Newest sample first: tap k meets the sample k steps back. Two straight runs instead of a
  // modulo per tap.
  std::size_t k = 0;
  for (std::size_t index = writeIndex_ + 1; index-- > 0; ++k) sum += coefficients_[k] * delayLine_[index];
  for (std::size_t index = tapCount; index-- > writeIndex_ + 1; ++k) sum += coefficients_[k] * delayLine_[index];
  writeIndex_ = writeIndex_ + 1 == tapCount ? 0 : writeIndex_ + 1;
  return sum;
}

void WhisperAntiAliasFilter::reset() {
  delayLine_.fill(0);
  writeIndex_ = 0;
}

}  // namespace kiv
