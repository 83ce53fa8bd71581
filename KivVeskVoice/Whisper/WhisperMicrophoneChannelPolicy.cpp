#include "KivVeskVoice/Whisper/WhisperMicrophoneChannelPolicy.h"

#include <algorithm>

namespace kiv::WhisperMicrophoneChannelPolicy {

int selectedChannel(std::span<const double> acPowers, std::optional<int> current) {
  if (acPowers.empty()) return 0;
  int loudest = 0;
  for (int i = 1; i < static_cast<int>(acPowers.size()); ++i)
    if (acPowers[i] > acPowers[loudest]) loudest = i;
  if (!current || *current < 0 || *current >= static_cast<int>(acPowers.size())) return loudest;
  const double currentPower = std::max(acPowers[*current], 0.0);
  const double loudestPower = acPowers[loudest];
  return currentPower > 1e-12 && 4 * currentPower >= loudestPower ? *current : loudest;
}

}  // namespace kiv::WhisperMicrophoneChannelPolicy
