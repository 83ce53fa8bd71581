#pragma once
// The closed list of actions one spoken command can turn into: the fixed built-in actions, then
// the actions of the user's Voice Routines and Context Routines. Every member is a pure function
// of its inputs and may be called from any thread; the built-in list is the only state.
#include "KivVeskVoice/ConductorOrchestration/ConductorContextRoutine.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorShortcutRoutine.h"
#include "conductorcore/ConductorActionDefinition.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::ConductorActionCatalog {

// Every plan made over a catalog of this module carries this version.
inline constexpr std::string_view catalogVersion = "production.1.5.0.0";

// Handed to speech recognition after the routine terms in a Conductor session.
inline constexpr std::array<std::string_view, 10> builtInRecognitionTerms = {
    "テレグラム", "Telegram", "YouTube", "ユーチューブ", "ファイル", "Finder", "天気", "Shazam", "曲名", "AIニュース"};

// The addresses of the six web actions; fixed, no setting changes them.
namespace webAddresses {
inline constexpr std::string_view gmail = "https://mail.google.com/";
inline constexpr std::string_view googleCalendar = "https://calendar.google.com/";
inline constexpr std::string_view notion = "https://www.notion.so/";
inline constexpr std::string_view slack = "https://app.slack.com/client";
inline constexpr std::string_view github = "https://github.com/";
inline constexpr std::string_view youtube = "https://www.youtube.com/";
inline constexpr std::array<std::string_view, 6> all = {gmail, googleCalendar, notion, slack, github, youtube};
}  // namespace webAddresses

// Limits of the routine text and of the routine actions in one catalog.
inline constexpr std::size_t maximumPhraseScalars = 64;
inline constexpr std::size_t maximumShortcutNameScalars = 128;
inline constexpr std::size_t maximumPhrasesPerRoutine = 4;
inline constexpr std::size_t maximumVoiceRoutines = 32;
inline constexpr std::size_t maximumContextRoutinesRead = 32;
inline constexpr std::size_t maximumRoutineActions = 32;
inline constexpr std::size_t maximumRecognitionTerms = 64;

// The built-in actions in their fixed order; built once, on first use, and shared.
const std::vector<ConductorActionDefinition>& builtInActions();

// The lines of a routine text: they end at LF, VT, FF, CR, CR LF (one break), NEL, U+2028 and
// U+2029; empty lines are dropped, the others returned as written.
std::vector<std::string_view> routineTextLines(std::string_view text);
// Whether a line begins with "shortcut:" in any letter case, the prefix of a line that names a
// Shortcut only.
bool hasShortcutPrefix(std::string_view line);

// Reads the routine text: one routine line per line ("phrase => Shortcut", "shortcut: Shortcut"
// or a bare Shortcut name), grouped into Voice Routines, with the number of faulty lines.
ConductorShortcutRoutineAnalysis shortcutRoutineAnalysis(std::string_view routineText);

// The Context Routines whose action is in the catalog built from the same routine text, unchanged
// and in their order.
std::vector<ConductorContextRoutine> validatedContextRoutines(std::span<const ConductorContextRoutine> routines,
                                                              std::string_view routineText);

// Faulty lines, Voice Routines without an action, and Shortcuts whose spoken form clashes with
// another action's.
std::size_t shortcutRoutineIssueCount(std::string_view routineText);

// What the routine settings show of one routine text and Context Routine list, worked out over
// one reading of the text and one build of the routine actions: the settings redraw it per
// keystroke, and each of the separate functions above reads and builds again.
struct RoutineOverview {
  std::vector<ConductorShortcutRoutine> activeVoiceRoutines;  // those that became actions, in order
  std::vector<ConductorContextRoutine> validatedContextRoutines;
  std::size_t routineCount = 0;  // Voice Routines of the text and every Context Routine given
  std::size_t issueCount = 0;    // shortcutRoutineIssueCount plus the Context Routines left out
};
RoutineOverview routineOverview(std::string_view routineText, std::span<const ConductorContextRoutine> contextRoutines);

// The routine text without the lines of the named Shortcut; faulty lines and other Shortcuts'
// lines are kept as written, joined by LF.
std::string removingRoutine(std::string_view shortcutName, std::string_view routineText);

// The catalog of one planning request: built-in actions, Voice Routine actions, Context Routine
// actions, at most 32 routine actions together.
std::vector<ConductorActionDefinition> make(std::string_view shortcutNamesText,
                                            std::span<const ConductorContextRoutine> contextRoutines);

// At most 64 terms for speech recognition: first phrases and Context Routine phrases, then
// Shortcut names, then the remaining phrases; never two that normalise alike.
std::vector<std::string> recognitionTerms(std::string_view shortcutNamesText,
                                          std::span<const ConductorContextRoutine> contextRoutines);

}  // namespace kiv::ConductorActionCatalog
