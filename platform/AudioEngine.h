#pragma once
// The audio engine's input side: the hardware format of the input node, a tap that hands
// fixed-size buffers to a block on the audio thread, and the engine's start and stop.
#include "platform/PlatformError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

namespace kiv {

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;

  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Deinterleaved 32-bit float samples: one vector per channel, each frameLength long.
struct AudioPCMBuffer {
  AudioFormat format;
  std::uint32_t frameLength = 0;
  std::vector<std::vector<float>> channels;

  std::span<const float> channel(std::uint32_t index) const { return channels.at(index); }
  friend bool operator==(const AudioPCMBuffer&, const AudioPCMBuffer&) = default;
};

class AudioEngine {
 public:
  // Runs on the audio thread for every captured buffer.
  using TapBlock = std::function<void(const AudioPCMBuffer&)>;

  virtual ~AudioEngine() = default;

  // The output format of the input node for a bus; a zero channel count or sample rate
  // means there is no usable input.
  virtual AudioFormat inputFormat(std::uint32_t bus) const = 0;
  virtual void installInputTap(std::uint32_t bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) = 0;
  virtual void removeInputTap(std::uint32_t bus) = 0;
  virtual void prepare() = 0;
  virtual std::expected<void, PlatformError> start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
};

}  // namespace kiv
