#pragma once
// Whether a recording may hold speech: at least 180 ms long, with a level and a peak above the
// noise floor once any DC offset is removed. Rejected recordings never reach the decoder.
#include "KivVeskVoice/Whisper/WhisperPCMSnapshot.h"

#include <cstddef>
#include <span>

namespace kiv::WhisperCapturedAudioPolicy {

inline constexpr double minimumDurationMilliseconds = 180;
inline constexpr double minimumRootMeanSquare = 0.0002;
inline constexpr double minimumPeak = 0.001;

bool isUsable(const WhisperPCMSnapshot& snapshot);

// Whether the samples after the first `headCount` hold nothing but the room's own noise: every
// 10 ms of them no louder than twice the quietest tenth of the head's 10 ms frames, and at least
// 20 dB below its loudest tenth (its speech), after the head's DC offset is removed. Then the
// head alone holds everything that was said. Digital silence counts as the level of the
// no-speech check.
inline constexpr std::size_t tailFrameSamples = 160;
bool tailIsSilent(std::span<const float> samples, std::size_t headCount);

}  // namespace kiv::WhisperCapturedAudioPolicy
