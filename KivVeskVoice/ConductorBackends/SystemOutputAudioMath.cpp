#include "KivVeskVoice/ConductorBackends/SystemOutputAudioMath.h"

#include <algorithm>
#include <cmath>

namespace kiv::SystemOutputAudioMath {

namespace {

float clampedToUnit(float value) {
  if (!(value > 0)) return 0;  // also NaN
  if (value > 1) return 1;
  return value;
}

}  // namespace

bool isValidVolume(float volume) { return std::isfinite(volume) && volume >= 0 && volume <= 1; }

std::expected<float, SystemOutputAudioError> effectiveVolume(const std::vector<float>& volumes) {
  if (volumes.empty()) return std::unexpected(SystemOutputAudioError::MalformedProperty{"read output volume"});
  // A NaN channel must not vanish in the maximum, so every channel is checked.
  if (!std::all_of(volumes.begin(), volumes.end(), isValidVolume))
    return std::unexpected(SystemOutputAudioError::InvalidVolumeValue{"read output volume"});
  const float loudest = *std::max_element(volumes.begin(), volumes.end());
  return loudest == 0 ? 0.0f : loudest;  // -0 reads as 0
}

std::expected<std::vector<float>, SystemOutputAudioError> adjustedVolumes(const std::vector<float>& volumes, float delta,
                                                                          bool preserveChannelBalance) {
  if (!std::all_of(volumes.begin(), volumes.end(), isValidVolume))
    return std::unexpected(SystemOutputAudioError::InvalidVolumeValue{"adjust output volume"});
  const auto current = effectiveVolume(volumes);
  if (!current) return std::unexpected(current.error());
  const float target = clampedToUnit(*current + delta);
  if (!preserveChannelBalance || volumes.size() < 2 || *current == 0) return std::vector<float>(volumes.size(), target);
  const float ratio = target / *current;
  std::vector<float> adjusted;
  adjusted.reserve(volumes.size());
  for (float volume : volumes) adjusted.push_back(clampedToUnit(volume * ratio));
  return adjusted;
}

}  // namespace kiv::SystemOutputAudioMath
