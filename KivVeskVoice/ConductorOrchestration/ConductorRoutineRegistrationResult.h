#pragma once
// What became of one routine the user asked to register; the settings pane shows one sentence
// per case. The values are the cases' codes.

namespace kiv {

enum class ConductorRoutineRegistrationResult {
  added = 0,
  alreadyRegistered = 1,
  invalidInput = 2,
  phraseUsedByBuiltInAction = 3,
  phraseUsedByAnotherRoutine = 4,
  shortcutNameConflict = 5,
  tooManyPhrasesForShortcut = 6,
  routineLimitReached = 7,
  storageFull = 8
};

}  // namespace kiv
