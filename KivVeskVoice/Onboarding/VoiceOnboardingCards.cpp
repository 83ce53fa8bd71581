#include "KivVeskVoice/Onboarding/VoiceOnboardingCards.h"

#include "textcore/VoiceL10n.h"

#include <cstdint>

namespace kiv {

std::string VoiceOnboardingFlowStage::accessibilityLabel() const {
  return VoiceL10n::format("%lld. %@", static_cast<std::int64_t>(number), title);
}

std::vector<VoiceOnboardingFlowStage> VoiceOnboardingGestureFlow::stages(std::string_view shortcut) {
  return {
      {1, VoiceL10n::format("Hold %@ to dictate.", std::string(shortcut)), "keyboard"},
      {2, VoiceL10n::lookup("Speak naturally. Insert clearly."), "waveform"},
      {3, VoiceL10n::lookup("Release to insert or keep ready to Copy"), "arrow.down.doc.fill"},
  };
}

}  // namespace kiv
