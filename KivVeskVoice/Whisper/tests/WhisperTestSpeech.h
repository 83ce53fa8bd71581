#pragma once
// Audio that a capture's speech check accepts: a steady tone, queued on the simulated
// microphone for the test to play into the tap.
#include "platform/sim/SimulatedAudioEngine.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace kiv::testing {

// `seconds` of a 300 Hz tone at the engine's format, in 1024-frame buffers.
inline void enqueueSpeech(SimulatedAudioEngine& engine, double seconds, float amplitude = 0.1f) {
  const AudioFormat format = engine.inputFormat(0);
  const auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
  for (std::size_t done = 0; done < frames; done += 1024) {
    AudioPCMBuffer buffer = SimulatedAudioEngine::makeBuffer(format, 1024);
    for (auto& channel : buffer.channels)
      for (std::size_t i = 0; i < 1024; ++i)
        channel[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 300 * double(done + i) /
                                                             format.sampleRate));
    engine.enqueueBuffer(std::move(buffer));
  }
}

}  // namespace kiv::testing
