#include "textcore/VoiceTextInsertionStrategyPolicy.h"

namespace kiv::VoiceTextInsertionStrategyPolicy {

std::optional<VoiceTextInsertionStrategy> choose(bool selectedTextIsSettable, bool directAccessibilityIsReliable,
                                                 bool authenticatedInputMethodIsEligible,
                                                 bool compatibilityPasteIsEligible,
                                                 bool frontmostApplicationPasteIsEligible) {
  if (selectedTextIsSettable && directAccessibilityIsReliable) return VoiceTextInsertionStrategy::accessibilitySelectedText;
  if (authenticatedInputMethodIsEligible) return VoiceTextInsertionStrategy::authenticatedInputMethod;
  if (compatibilityPasteIsEligible) return VoiceTextInsertionStrategy::compatibilityPaste;
  if (frontmostApplicationPasteIsEligible) return VoiceTextInsertionStrategy::frontmostApplicationPaste;
  return std::nullopt;
}

}  // namespace kiv::VoiceTextInsertionStrategyPolicy
