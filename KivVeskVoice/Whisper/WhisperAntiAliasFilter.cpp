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
  for (std::size_t i = 0; i < tapCount; ++i) reversedCoefficients_[i] = coefficients_[tapCount - 1 - i];
}

float WhisperAntiAliasFilter::process(float sample) {
  const float x = std::isfinite(sample) ? sample : 0.0f;
  delayLine_[writeIndex_] = x;
  delayLine_[writeIndex_ + tapCount] = x;
  // The newest sample sits at writeIndex_ + tapCount, the oldest at writeIndex_ + 1. Eight
  // independent partial sums keep the audio thread's 127 multiply-adds per frame from waiting
  // on one another; they change only the float rounding of the sum.
  const float* window = delayLine_.data() + writeIndex_ + 1;
  constexpr std::size_t lanes = 8;
  std::array<float, lanes> partial{};
  std::size_t j = 0;
  for (; j + lanes <= tapCount; j += lanes)
    for (std::size_t lane = 0; lane < lanes; ++lane) partial[lane] += reversedCoefficients_[j + lane] * window[j + lane];
  float sum = 0;
  for (; j < tapCount; ++j) sum += reversedCoefficients_[j] * window[j];
  for (float p : partial) sum += p;
  writeIndex_ = writeIndex_ + 1 == tapCount ? 0 : writeIndex_ + 1;
  return sum;
}

void WhisperAntiAliasFilter::reset() {
  delayLine_.fill(0);
  writeIndex_ = 0;
}

}  // namespace kiv
