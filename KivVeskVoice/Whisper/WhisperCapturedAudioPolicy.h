#pragma once
// Whether a recording may hold speech: at least 180 ms long, with a level and a peak above the
// noise floor once any DC offset is removed. Rejected recordings never reach the decoder.
#include "KivVeskVoice/Whisper/WhisperPCMSnapshot.h"

namespace kiv::WhisperCapturedAudioPolicy {

inline constexpr double minimumDurationMilliseconds = 180;
inline constexpr double minimumRootMeanSquare = 0.0002;
inline constexpr double minimumPeak = 0.001;

bool isUsable(const WhisperPCMSnapshot& snapshot);

}  // namespace kiv::WhisperCapturedAudioPolicy
