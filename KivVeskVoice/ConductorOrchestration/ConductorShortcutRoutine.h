#pragma once
// One Voice Routine (a Shortcut and the phrases that run it) and the result of reading the
// routine text into them.
#include <cstddef>
#include <string>
#include <vector>

namespace kiv {

struct ConductorShortcutRoutine {
  std::string shortcutName;                // trimmed, 1 to 128 scalars, safe
  std::vector<std::string> spokenPhrases;  // 0 to 4, trimmed, in line order, distinct once normalised

  // Canonically equivalent texts are equal, as names are compared everywhere else.
  friend bool operator==(const ConductorShortcutRoutine& a, const ConductorShortcutRoutine& b);
};

struct ConductorShortcutRoutineAnalysis {
  std::vector<ConductorShortcutRoutine> routines;  // in order of each name's first line
  std::size_t issueCount = 0;                      // faulty lines

  friend bool operator==(const ConductorShortcutRoutineAnalysis&, const ConductorShortcutRoutineAnalysis&) = default;
};

}  // namespace kiv
