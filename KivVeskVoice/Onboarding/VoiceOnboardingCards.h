#pragma once
// The small pictures of the Getting Started window: the hold–speak–release gesture flow, the
// card of one interaction mode with its hold key and the green privacy note. Only their texts
// and symbols live here; the widgets draw them. Status lines are the main window's
// VoiceLabelModel.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct VoiceOnboardingFlowStage {
  int number = 0;
  std::string title;
  std::string systemImage;
  // Number and title, as assistive technology reads the stage ("1. Hold Right Ctrl to dictate.").
  std::string accessibilityLabel() const;
  friend bool operator==(const VoiceOnboardingFlowStage&, const VoiceOnboardingFlowStage&) = default;
};

namespace VoiceOnboardingGestureFlow {
// The three stages in order; `shortcut` is the hold key's name as the caller shows it.
std::vector<VoiceOnboardingFlowStage> stages(std::string_view shortcut);
inline constexpr std::string_view rowChevron = "chevron.right";
inline constexpr std::string_view columnChevron = "chevron.down";
}  // namespace VoiceOnboardingGestureFlow

struct VoiceOnboardingModeCard {
  std::string title;
  // The hold key's name, drawn as a key cap.
  std::string shortcut;
  std::string detail;
  std::string systemImage;
  friend bool operator==(const VoiceOnboardingModeCard&, const VoiceOnboardingModeCard&) = default;
};

namespace VoiceOnboardingTrustCallout {
inline constexpr std::string_view systemImage = "lock.shield.fill";
}

}  // namespace kiv
