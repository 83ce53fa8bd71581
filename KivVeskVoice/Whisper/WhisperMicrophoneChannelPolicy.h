#pragma once
// Which microphone channel a capture listens to. A channel is abandoned only when it falls
// silent or more than four times (6 dB) weaker in power than the loudest, so small level
// changes never make the capture jump between microphones.
#include <optional>
#include <span>

namespace kiv::WhisperMicrophoneChannelPolicy {

// `acPowers`: one power per channel. `current`: the channel chosen for the previous buffer.
int selectedChannel(std::span<const double> acPowers, std::optional<int> current);

}  // namespace kiv::WhisperMicrophoneChannelPolicy
