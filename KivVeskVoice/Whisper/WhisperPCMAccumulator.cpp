#include "KivVeskVoice/Whisper/WhisperPCMAccumulator.h"

#include "KivVeskVoice/Whisper/WhisperMicrophoneChannelPolicy.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv {

namespace {

// Up to this many channels the per-buffer levels live on the stack; the audio thread should
// not allocate for an ordinary microphone.
constexpr std::size_t stackChannels = 8;

// A buffer whose channel data is missing or shorter than its frame length cannot be read.
bool isReadable(const AudioPCMBuffer& buffer, std::size_t channels) {
  if (buffer.channels.size() < channels) return false;
  for (std::size_t c = 0; c < channels; ++c)
    if (buffer.channels[c].size() < buffer.frameLength) return false;
  return true;
}

}  // namespace

WhisperPCMAccumulator::WhisperPCMAccumulator(double sourceSampleRate, std::int64_t channelCount)
    : sourceToOutputStep_(sourceSampleRate / whisperOutputSampleRate),
      channelCount_(std::max<std::int64_t>(channelCount, 1)) {
  // 16000 and 16001 Hz pass unfiltered.
  if (sourceSampleRate > 16001) antiAliasFilter_.emplace(sourceSampleRate);
  output_.reserve(reservedSamples);
}

void WhisperPCMAccumulator::append(const AudioPCMBuffer& buffer) {
  const std::uint32_t frames = buffer.frameLength;
  const std::int64_t n = std::min<std::int64_t>(channelCount_, buffer.format.channelCount);
  if (!isReadable(buffer, static_cast<std::size_t>(std::max<std::int64_t>(n, 0)))) {
    std::lock_guard guard(lock_);
    exceededSafetyLimit_ = true;
    return;
  }
  if (frames == 0 || n < 1) return;

  std::lock_guard guard(lock_);
  if (exceededSafetyLimit_) return;

  std::array<double, stackChannels> stackPowers{};
  std::vector<double> heapPowers;
  std::span<double> powers(stackPowers.data(), static_cast<std::size_t>(n));
  if (n > static_cast<std::int64_t>(stackChannels)) {
    heapPowers.assign(static_cast<std::size_t>(n), 0);
    powers = heapPowers;
  }
  for (std::int64_t c = 0; c < n; ++c) {
    double sum = 0;
    double squares = 0;
    for (float sample : buffer.channel(static_cast<std::uint32_t>(c)).first(frames)) {
      if (!std::isfinite(sample)) continue;  // still counted in `frames`
      sum += sample;
      squares += static_cast<double>(sample) * sample;
    }
    const double mean = sum / frames;
    powers[static_cast<std::size_t>(c)] = std::max(squares / frames - mean * mean, 0.0);
  }
  selectedChannelIndex_ = WhisperMicrophoneChannelPolicy::selectedChannel(powers, selectedChannelIndex_);
  const std::span<const float> source = buffer.channel(static_cast<std::uint32_t>(*selectedChannelIndex_));

  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const float x = source[frame];
    const float y = antiAliasFilter_ ? antiAliasFilter_->process(x) : (std::isfinite(x) ? x : 0.0f);
    ++sourceFrameIndex_;
    const double i = static_cast<double>(sourceFrameIndex_);
    if (!hasPreviousSample_) {
      previousSample_ = y;
      hasPreviousSample_ = true;
    }
    const double p = std::max(i - 1, 0.0);
    const double span = std::max(i - p, 1.0);
    while (nextOutputSourcePosition_ <= i) {
      if (output_.size() >= maximumOutputSamples) {
        exceededSafetyLimit_ = true;
        return;
      }
      const float t = std::clamp(static_cast<float>((nextOutputSourcePosition_ - p) / span), 0.0f, 1.0f);
      const float v = previousSample_ + t * (y - previousSample_);
      output_.push_back(v);
      if (std::isfinite(v)) {
        peakMagnitude_ = std::max(peakMagnitude_, std::abs(v));
        sumOfSquares_ += static_cast<double>(v) * v;
      }
      nextOutputSourcePosition_ += sourceToOutputStep_;
    }
    previousSample_ = y;
  }
}

WhisperPCMSnapshot WhisperPCMAccumulator::levelsLocked() const {
  WhisperPCMSnapshot snapshot;
  snapshot.exceededSafetyLimit = exceededSafetyLimit_;
  snapshot.rootMeanSquare =
      output_.empty() ? 0 : std::sqrt(sumOfSquares_ / static_cast<double>(output_.size()));
  snapshot.peakMagnitude = peakMagnitude_;
  return snapshot;
}

WhisperPCMSnapshot WhisperPCMAccumulator::copySnapshot() {
  std::lock_guard guard(lock_);
  WhisperPCMSnapshot snapshot = levelsLocked();
  snapshot.samples = output_;
  return snapshot;
}

WhisperPCMSnapshot WhisperPCMAccumulator::takeSnapshotAndErase() {
  std::lock_guard guard(lock_);
  WhisperPCMSnapshot snapshot = levelsLocked();
  snapshot.samples = std::move(output_);
  output_ = {};
  previousSample_ = 0;
  hasPreviousSample_ = false;
  selectedChannelIndex_.reset();
  if (antiAliasFilter_) antiAliasFilter_->reset();
  sourceFrameIndex_ = -1;
  nextOutputSourcePosition_ = 0;
  exceededSafetyLimit_ = false;
  sumOfSquares_ = 0;
  peakMagnitude_ = 0;
  return snapshot;
}

}  // namespace kiv
