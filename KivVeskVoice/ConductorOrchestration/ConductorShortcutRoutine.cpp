#include "KivVeskVoice/ConductorOrchestration/ConductorShortcutRoutine.h"

#include "KivVeskVoice/ConductorContracts/ConductorTextEquivalence.h"

namespace kiv {

bool operator==(const ConductorShortcutRoutine& a, const ConductorShortcutRoutine& b) {
  return canonicallyEquivalent(a.shortcutName, b.shortcutName) &&
         canonicallyEquivalent(a.spokenPhrases, b.spokenPhrases);
}

}  // namespace kiv
