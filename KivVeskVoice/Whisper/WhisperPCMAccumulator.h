#pragma once
// Collects one capture on the audio thread: picks one microphone channel per buffer, low-pass
// filters it when the source rate is above 16 kHz, resamples it to 16 kHz mono by linear
// interpolation and keeps running levels, up to a limit of 600 s. The main thread takes
// everything at the end with takeSnapshotAndErase(), or a copy before the end. All run under one lock.
#include "KivVeskVoice/Whisper/WhisperAntiAliasFilter.h"
#include "KivVeskVoice/Whisper/WhisperPCMSnapshot.h"
#include "platform/AudioEngine.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace kiv {

class WhisperPCMAccumulator {
 public:
  static constexpr std::size_t reservedSamples = 480000;       // 30 s: ordinary captures never reallocate
  static constexpr std::size_t maximumOutputSamples = 9600000;  // 600 s

  WhisperPCMAccumulator(double sourceSampleRate, std::int64_t channelCount);
  WhisperPCMAccumulator(const WhisperPCMAccumulator&) = delete;
  WhisperPCMAccumulator& operator=(const WhisperPCMAccumulator&) = delete;

  // Called on the audio thread for every tap buffer.
  void append(const AudioPCMBuffer& buffer);
  // Hands over everything captured and returns the accumulator to its initial state.
  WhisperPCMSnapshot takeSnapshotAndErase();
  // A copy of everything captured so far; the capture goes on. Later samples only ever follow
  // these, so the copy is a prefix of the final snapshot.
  WhisperPCMSnapshot copySnapshot();

 private:
  // The flags and levels of what is held now, without the samples; under the lock.
  WhisperPCMSnapshot levelsLocked() const;

  std::mutex lock_;
  const double sourceToOutputStep_;
  const std::int64_t channelCount_;
  std::optional<WhisperAntiAliasFilter> antiAliasFilter_;
  std::vector<float> output_;
  std::optional<int> selectedChannelIndex_;
  float previousSample_ = 0;
  bool hasPreviousSample_ = false;
  std::int64_t sourceFrameIndex_ = -1;
  double nextOutputSourcePosition_ = 0;
  bool exceededSafetyLimit_ = false;
  double sumOfSquares_ = 0;
  float peakMagnitude_ = 0;
};

}  // namespace kiv
