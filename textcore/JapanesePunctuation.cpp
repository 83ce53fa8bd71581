#include "textcore/JapanesePunctuation.h"

// Not built yet: until the Japanese punctuation commands and repairs are written, every stage
// hands its units back unchanged.

namespace kiv {

CleanupUnits canonicalizeJapanesePunctuation(CleanupUnits units) { return units; }

CleanupUnits demoteImplicitTerminalJapaneseExclamation(CleanupUnits units) { return units; }

CleanupUnits applyExplicitJapanesePunctuationCommands(CleanupUnits units) { return units; }

CleanupUnits applyHighConfidenceJapaneseRepairs(CleanupUnits units) { return units; }

}  // namespace kiv
