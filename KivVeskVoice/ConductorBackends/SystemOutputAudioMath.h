#pragma once
// The volume arithmetic of the output-audio commands: pure, on scalar volumes in [0, 1].
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioError.h"

#include <expected>
#include <vector>

namespace kiv::SystemOutputAudioMath {

// Finite and in [0, 1]; a negative zero counts as 0.
bool isValidVolume(float volume);

// The loudest channel.
std::expected<float, SystemOutputAudioError> effectiveVolume(const std::vector<float>& volumes);

// Moves the loudest channel by `delta` (held in [0, 1]). With `preserveChannelBalance` and two
// or more channels that are not all silent, every channel is scaled by the same ratio;
// otherwise every channel gets the new value.
std::expected<std::vector<float>, SystemOutputAudioError> adjustedVolumes(const std::vector<float>& volumes, float delta,
                                                                          bool preserveChannelBalance);

}  // namespace kiv::SystemOutputAudioMath
