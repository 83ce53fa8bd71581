#pragma once
// The finishing stages the cleanup engine runs on Japanese text (modes clean and polished), in
// this order, after filler removal and punctuation spacing. Each takes the engine's units and
// returns a new list; none changes, moves or removes a protected unit.
#include "textcore/CleanupUnit.h"

namespace kiv {

// ASCII comma, full stop, exclamation and question marks become their full-width forms.
CleanupUnits canonicalizeJapanesePunctuation(CleanupUnits units);
// An exclamation mark the recognizer put at the very end becomes a full stop.
CleanupUnits demoteImplicitTerminalJapaneseExclamation(CleanupUnits units);
// A spoken punctuation name becomes its mark, unless the name is used as a word.
CleanupUnits applyExplicitJapanesePunctuationCommands(CleanupUnits units);
// Fixed repairs of frequent recognition errors, then sentence punctuation.
CleanupUnits applyHighConfidenceJapaneseRepairs(CleanupUnits units);

}  // namespace kiv
