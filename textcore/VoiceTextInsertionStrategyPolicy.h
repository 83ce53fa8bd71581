#pragma once
// The four ways finalized text reaches another application's field, in order of preference,
// and the pure ranking that picks one from what capture found out about the target.
#include <optional>

namespace kiv {

enum class VoiceTextInsertionStrategy {
  // Written as the field's selected text through the accessibility service; verified and undoable.
  accessibilitySelectedText,
  // Sent over the authenticated bridge to the input-method helper.
  authenticatedInputMethod,
  // Pasted into the focused field, the user's clipboard restored afterwards.
  compatibilityPaste,
  // The same paste aimed at the frontmost application when no focused element can be read.
  frontmostApplicationPaste,
};

namespace VoiceTextInsertionStrategyPolicy {

// The first eligible route. The direct route needs both a settable selection and a field that
// is not web content; without either, the decision moves on to the next route.
std::optional<VoiceTextInsertionStrategy> choose(bool selectedTextIsSettable, bool directAccessibilityIsReliable,
                                                 bool authenticatedInputMethodIsEligible,
                                                 bool compatibilityPasteIsEligible,
                                                 bool frontmostApplicationPasteIsEligible);

}  // namespace VoiceTextInsertionStrategyPolicy

}  // namespace kiv
