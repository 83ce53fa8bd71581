#pragma once
// The capture's low-pass filter ahead of the resampler: 127 taps of a Blackman-windowed sinc
// with its cut-off at 7 kHz, below the 8 kHz Nyquist limit of the 16 kHz output. Designed in
// double precision, run in float. Not thread-safe: its accumulator's lock guards it.
#include <array>
#include <cstddef>

namespace kiv {

class WhisperAntiAliasFilter {
 public:
  static constexpr std::size_t tapCount = 127;

  explicit WhisperAntiAliasFilter(double sourceSampleRate);

  // Takes one source sample (0 in place of one that is not finite), returns one filtered sample.
  float process(float sample);
  // Forgets every earlier sample.
  void reset();

  // Tap k meets the sample k steps back.
  const std::array<float, tapCount>& coefficients() const { return coefficients_; }

 private:
  // Each sample is written twice, tapCount apart, so the newest tapCount samples always lie in
  // one contiguous run that the taps can sweep without wrapping.
  std::array<float, 2 * tapCount> delayLine_{};
  std::size_t writeIndex_ = 0;
  std::array<float, tapCount> coefficients_{};
  std::array<float, tapCount> reversedCoefficients_{};  // oldest sample's tap first
};

}  // namespace kiv
