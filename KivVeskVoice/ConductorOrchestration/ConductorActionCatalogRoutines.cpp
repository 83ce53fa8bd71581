// The user's routines as catalog actions: the routine text grammar, Voice Routine and Context
// Routine actions, their validation, the issue count, the catalog of one request and the
// recognition terms.
#include "KivVeskVoice/ConductorContracts/ConductorTextEquivalence.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "common/TextUnits.h"
#include "conductorcore/ConductorIntentNormalizer.h"
#include "conductorcore/ConductorValidation.h"
#include "textcore/SafetyText.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kiv::ConductorActionCatalog {
namespace {

using ConductorIntentNormalizer::normalize;
using NormalizedSet = std::unordered_set<std::string>;

constexpr std::string_view shortcutPrefix = "shortcut:";
constexpr std::string_view phraseSeparator = "=>";
constexpr std::string_view voiceRoutineTarget = "Shortcuts";
constexpr std::string_view contextRoutineTarget = "Shortcuts · Selected text";

// Routine text comes from the preferences store; broken UTF-8 is repaired once, here.
std::string validUtf8(std::string_view text) { return isValidUtf8(text) ? std::string(text) : sanitizeUtf8(text); }

}  // namespace

// No letter outside ASCII lower-cases to one of "shortcut", so comparing ASCII letters without
// case is the whole Unicode comparison.
bool hasShortcutPrefix(std::string_view line) {
  if (line.size() < shortcutPrefix.size()) return false;
  return std::equal(shortcutPrefix.begin(), shortcutPrefix.end(), line.begin(), [](char p, char t) {
    if (t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
    return p == t;
  });
}

std::vector<std::string_view> routineTextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  auto breakAt = [&](std::size_t length) {
    if (i > start) lines.push_back(text.substr(start, i - start));
    i += length;
    start = i;
  };
  auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
  while (i < text.size()) {
    unsigned char c = byte(i);
    if (c == '\n' || c == '\v' || c == '\f') {
      breakAt(1);
    } else if (c == '\r') {
      breakAt(byte(i + 1) == '\n' ? 2 : 1);
    } else if (c == 0xC2 && byte(i + 1) == 0x85) {
      breakAt(2);
    } else if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
      breakAt(3);
    } else {
      ++i;
    }
  }
  breakAt(0);
  return lines;
}

namespace {

// A phrase or Shortcut name: non-empty, within `maximumScalars`, no control, format or
// bidirectional control character. Nothing is trimmed here.
bool isUsableRoutineText(std::string_view text, std::size_t maximumScalars) {
  return !text.empty() && safety_text::scalarCountUpTo(text, maximumScalars) <= maximumScalars &&
         !ConductorValidation::containsUnsafeScalar(text);
}

struct RoutineLine {
  std::optional<std::string_view> spokenPhrase;  // trimmed
  std::string_view shortcutName;                 // trimmed
};

// One routine line, or nothing for a faulty line.
std::optional<RoutineLine> parseRoutineLine(std::string_view line) {
  using ConductorValidation::trimmed;
  std::string_view text = trimmed(line);
  RoutineLine parsed;
  if (hasShortcutPrefix(text)) {
    // The whole rest is the name, "=>" included: a prefixed line names a Shortcut only.
    parsed.shortcutName = trimmed(text.substr(shortcutPrefix.size()));
  } else if (std::size_t arrow = text.find(phraseSeparator); arrow == std::string_view::npos) {
    parsed.shortcutName = text;
  } else {
    if (text.find(phraseSeparator, arrow + phraseSeparator.size()) != std::string_view::npos) return std::nullopt;
    parsed.spokenPhrase = trimmed(text.substr(0, arrow));
    parsed.shortcutName = trimmed(text.substr(arrow + phraseSeparator.size()));
  }
  if (parsed.spokenPhrase && !isUsableRoutineText(*parsed.spokenPhrase, maximumPhraseScalars)) return std::nullopt;
  if (!isUsableRoutineText(parsed.shortcutName, maximumShortcutNameScalars)) return std::nullopt;
  return parsed;
}

// Shortcut names are compared as Unicode text: letter case matters, canonical forms do not.
std::string nameKey(std::string_view name) { return safety_text::nfc(name); }

// Two per language: English, Japanese, Simplified Chinese, Korean, German, French, Spanish.
std::vector<std::string> shortcutAliases(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> frames = {{
      {"run shortcut ", ""},
      {"run ", " shortcut"},
      {"ショートカット", "を実行"},
      {"", "のショートカットを実行"},
      {"运行快捷指令", ""},
      {"执行快捷指令", ""},
      {"", " 단축어 실행"},
      {"", " 단축어를 실행"},
      {"kurzbefehl ", " ausführen"},
      {"führe kurzbefehl ", " aus"},
      {"exécute le raccourci ", ""},
      {"lance le raccourci ", ""},
      {"ejecuta el atajo ", ""},
      {"inicia el atajo ", ""},
  }};
  std::vector<std::string> aliases;
  aliases.reserve(frames.size());
  for (const auto& [before, after] : frames) {
    std::string alias;
    alias.reserve(before.size() + name.size() + after.size());
    alias.append(before).append(name).append(after);
    aliases.push_back(std::move(alias));
  }
  return aliases;
}

// Routine actions with the normalised forms of their aliases, in alias order.
struct RoutineActions {
  std::vector<ConductorActionDefinition> actions;
  std::vector<std::vector<std::string>> normalizedAliases;
};

// Identifiers follow the routine's position, so a routine without an action leaves a gap and
// the later identifiers do not move.
RoutineActions shortcutActions(std::span<const ConductorShortcutRoutine> routines) {
  RoutineActions result;
  for (std::size_t i = 0; i < routines.size(); ++i) {
    const auto& routine = routines[i];
    std::vector<std::string> candidates = routine.spokenPhrases;
    if (!normalize(routine.shortcutName).empty()) {
      auto generated = shortcutAliases(routine.shortcutName);
      candidates.insert(candidates.end(), std::make_move_iterator(generated.begin()),
                        std::make_move_iterator(generated.end()));
    }
    std::vector<std::string> kept;
    std::vector<std::string> keptNormalized;
    NormalizedSet seen;
    for (auto& candidate : candidates) {
      std::string normalized = normalize(candidate);
      if (normalized.empty() || !seen.insert(normalized).second) continue;
      kept.push_back(std::move(candidate));
      keptNormalized.push_back(std::move(normalized));
    }
    if (kept.empty()) continue;
    auto made = ConductorActionDefinition::make("shortcut." + std::to_string(i), routine.shortcutName,
                                                voiceRoutineTarget, std::move(kept), ConductorActionRisk::high,
                                                ConductorActionKind::RunShortcut{routine.shortcutName});
    if (!made) continue;
    result.actions.push_back(std::move(*made));
    result.normalizedAliases.push_back(std::move(keptNormalized));
  }
  return result;
}

const NormalizedSet& builtInNormalizedAliases() {
  static const NormalizedSet aliases = [] {
    NormalizedSet set;
    for (const auto& action : builtInActions())
      for (const auto& alias : action.aliases()) set.insert(normalize(alias));
    return set;
  }();
  return aliases;
}

std::string contextActionID(const Uuid& id) {
  std::string text = id.string();
  std::ranges::transform(text, text.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return "context." + text;
}

// Context Routine actions within `room`; a routine whose phrase normalises like a built-in alias,
// like a spoken form in `taken` (the Voice Routine actions' aliases) or like an earlier routine's
// phrase is left out.
std::vector<ConductorActionDefinition> contextActions(std::span<const ConductorContextRoutine> routines,
                                                      NormalizedSet taken, std::size_t room) {
  const NormalizedSet& builtIn = builtInNormalizedAliases();
  std::vector<ConductorActionDefinition> actions;
  if (room < 1) return actions;
  std::unordered_set<Uuid> seenIDs;
  const std::size_t considered = std::min(routines.size(), maximumContextRoutinesRead);
  for (std::size_t i = 0; i < considered && actions.size() < room; ++i) {
    const auto& routine = routines[i];
    if (!seenIDs.insert(routine.id).second) continue;
    if (!isUsableRoutineText(routine.spokenPhrase, maximumPhraseScalars) ||
        !isUsableRoutineText(routine.shortcutName, maximumShortcutNameScalars))
      continue;
    std::string normalized = normalize(routine.spokenPhrase);
    if (normalized.empty()) continue;
    auto made = ConductorActionDefinition::make(contextActionID(routine.id), routine.shortcutName, contextRoutineTarget,
                                                {routine.spokenPhrase}, ConductorActionRisk::high,
                                                ConductorActionKind::RunShortcutWithSelectedText{routine.shortcutName});
    if (!made || builtIn.contains(normalized) || !taken.insert(std::move(normalized)).second) continue;
    actions.push_back(std::move(*made));
  }
  return actions;
}

// The routine actions of one request, built exactly as the catalog builds them.
struct RequestRoutineActions {
  RoutineActions voice;
  std::vector<ConductorActionDefinition> context;
};

RequestRoutineActions routineActions(std::span<const ConductorShortcutRoutine> voiceRoutines,
                                     std::span<const ConductorContextRoutine> contextRoutines) {
  RequestRoutineActions result{shortcutActions(voiceRoutines), {}};
  const std::size_t n = result.voice.actions.size();
  const std::size_t room = n < maximumRoutineActions ? maximumRoutineActions - n : 0;
  NormalizedSet taken;
  for (const auto& aliases : result.voice.normalizedAliases) taken.insert(aliases.begin(), aliases.end());
  result.context = contextActions(contextRoutines, std::move(taken), room);
  return result;
}

std::vector<ConductorContextRoutine> validatedAgainst(std::span<const ConductorContextRoutine> routines,
                                                      std::span<const ConductorActionDefinition> contextActions) {
  std::unordered_map<std::string_view, const ConductorActionDefinition*> byID;
  for (const auto& action : contextActions) byID.emplace(action.id(), &action);
  std::vector<ConductorContextRoutine> kept;
  std::unordered_set<Uuid> seenIDs;
  const std::size_t considered = std::min(routines.size(), maximumContextRoutinesRead);
  for (std::size_t i = 0; i < considered; ++i) {
    const auto& routine = routines[i];
    if (!seenIDs.insert(routine.id).second) continue;
    auto found = byID.find(contextActionID(routine.id));
    if (found == byID.end()) continue;
    const ConductorActionDefinition& action = *found->second;
    // The definition stores its title trimmed: a name with white space at either end fails here.
    const auto* kind = std::get_if<ConductorActionKind::RunShortcutWithSelectedText>(&action.kind().value);
    if (canonicallyEquivalent(action.title(), routine.shortcutName) &&
        canonicallyEquivalent(action.aliases(), std::vector<std::string>{routine.spokenPhrase}) && kind &&
        canonicallyEquivalent(kind->name, routine.shortcutName))
      kept.push_back(routine);
  }
  return kept;
}

std::size_t issueCountOf(const ConductorShortcutRoutineAnalysis& analysis, const RoutineActions& voice) {
  std::size_t count = analysis.issueCount;

  std::unordered_set<std::string> namesWithAction;
  for (const auto& action : voice.actions) namesWithAction.insert(nameKey(action.title()));
  for (const auto& routine : analysis.routines)
    if (!namesWithAction.contains(nameKey(routine.shortcutName))) ++count;

  // A spoken form shared with a built-in action or with another Voice Routine makes the alias
  // planner call both ambiguous. Each action's own aliases are distinct, so an owner count above
  // one means another action.
  std::unordered_map<std::string_view, std::size_t> owners;
  for (const auto& aliases : voice.normalizedAliases)
    for (const auto& alias : aliases) ++owners[alias];
  const NormalizedSet& builtIn = builtInNormalizedAliases();
  std::unordered_set<std::string> clashingNames;
  for (std::size_t i = 0; i < voice.actions.size(); ++i) {
    const auto& aliases = voice.normalizedAliases[i];
    bool clashes = std::ranges::any_of(
        aliases, [&](const std::string& alias) { return builtIn.contains(alias) || owners.find(alias)->second > 1; });
    if (clashes) clashingNames.insert(nameKey(voice.actions[i].title()));
  }
  return count + clashingNames.size();
}

}  // namespace

ConductorShortcutRoutineAnalysis shortcutRoutineAnalysis(std::string_view routineText) {
  const std::string text = validUtf8(routineText);
  ConductorShortcutRoutineAnalysis result;
  std::unordered_map<std::string, std::size_t> positionByName;
  std::vector<std::vector<std::string>> normalizedPhrases;
  for (std::string_view line : routineTextLines(text)) {
    auto parsed = parseRoutineLine(line);
    if (!parsed) {
      ++result.issueCount;
      continue;
    }
    std::string normalizedPhrase;
    if (parsed->spokenPhrase) {
      normalizedPhrase = normalize(*parsed->spokenPhrase);
      if (normalizedPhrase.empty()) {
        ++result.issueCount;
        continue;
      }
    }
    std::string key = nameKey(parsed->shortcutName);
    auto found = positionByName.find(key);
    const bool known = found != positionByName.end();
    std::size_t position;
    if (known) {
      position = found->second;
    } else {
      if (result.routines.size() >= maximumVoiceRoutines) {
        ++result.issueCount;
        continue;
      }
      position = result.routines.size();
      result.routines.push_back({std::string(parsed->shortcutName), {}});
      normalizedPhrases.emplace_back();
      positionByName.emplace(std::move(key), position);
    }
    if (!parsed->spokenPhrase) {
      if (known) ++result.issueCount;  // the same bare name again, or after a phrase line
      continue;
    }
    auto& phrases = result.routines[position].spokenPhrases;
    auto& normalized = normalizedPhrases[position];
    if (phrases.size() >= maximumPhrasesPerRoutine ||
        std::ranges::find(normalized, normalizedPhrase) != normalized.end()) {
      ++result.issueCount;
      continue;
    }
    phrases.emplace_back(*parsed->spokenPhrase);
    normalized.push_back(std::move(normalizedPhrase));
  }
  return result;
}

std::vector<ConductorContextRoutine> validatedContextRoutines(std::span<const ConductorContextRoutine> routines,
                                                              std::string_view routineText) {
  // Nothing to check: spare building the routine actions, which the settings redraw per keystroke.
  if (routines.empty()) return {};
  auto analysis = shortcutRoutineAnalysis(routineText);
  return validatedAgainst(routines, routineActions(analysis.routines, routines).context);
}

std::size_t shortcutRoutineIssueCount(std::string_view routineText) {
  auto analysis = shortcutRoutineAnalysis(routineText);
  return issueCountOf(analysis, shortcutActions(analysis.routines));
}

RoutineOverview routineOverview(std::string_view routineText, std::span<const ConductorContextRoutine> contextRoutines) {
  auto analysis = shortcutRoutineAnalysis(routineText);
  RequestRoutineActions actions = routineActions(analysis.routines, contextRoutines);
  RoutineOverview overview;
  overview.routineCount = analysis.routines.size() + contextRoutines.size();
  if (!contextRoutines.empty()) overview.validatedContextRoutines = validatedAgainst(contextRoutines, actions.context);
  overview.issueCount = issueCountOf(analysis, actions.voice) + contextRoutines.size() -
                        std::min(contextRoutines.size(), overview.validatedContextRoutines.size());
  // Built-in actions run no Shortcut, so only the Voice Routine actions name one.
  std::vector<std::string_view> namesWithAction;
  for (const auto& action : actions.voice.actions)
    if (const auto* shortcut = std::get_if<ConductorActionKind::RunShortcut>(&action.kind().value))
      namesWithAction.push_back(shortcut->name);
  for (auto& routine : analysis.routines)
    if (std::ranges::any_of(namesWithAction,
                            [&](std::string_view name) { return canonicallyEquivalent(name, routine.shortcutName); }))
      overview.activeVoiceRoutines.push_back(std::move(routine));
  return overview;
}

std::string removingRoutine(std::string_view shortcutName, std::string_view routineText) {
  const std::string text = validUtf8(routineText);
  std::string kept;
  for (std::string_view line : routineTextLines(text)) {
    auto parsed = parseRoutineLine(line);
    if (parsed && canonicallyEquivalent(parsed->shortcutName, shortcutName)) continue;
    if (!kept.empty()) kept.push_back('\n');
    kept.append(line);
  }
  return kept;
}

std::vector<ConductorActionDefinition> make(std::string_view shortcutNamesText,
                                            std::span<const ConductorContextRoutine> contextRoutines) {
  auto analysis = shortcutRoutineAnalysis(shortcutNamesText);
  RequestRoutineActions routine = routineActions(analysis.routines, contextRoutines);
  const auto& builtIn = builtInActions();
  std::vector<ConductorActionDefinition> catalog;
  catalog.reserve(builtIn.size() + routine.voice.actions.size() + routine.context.size());
  catalog.insert(catalog.end(), builtIn.begin(), builtIn.end());
  std::ranges::move(routine.voice.actions, std::back_inserter(catalog));
  std::ranges::move(routine.context, std::back_inserter(catalog));
  return catalog;
}

std::vector<std::string> recognitionTerms(std::string_view shortcutNamesText,
                                          std::span<const ConductorContextRoutine> contextRoutines) {
  auto analysis = shortcutRoutineAnalysis(shortcutNamesText);
  auto validated = validatedAgainst(contextRoutines, routineActions(analysis.routines, contextRoutines).context);

  std::vector<std::string> terms;
  NormalizedSet taken;
  auto offer = [&](std::string_view candidate) {
    if (terms.size() >= maximumRecognitionTerms) return;
    if (safety_text::scalarCountUpTo(candidate, maximumPhraseScalars) > maximumPhraseScalars) return;
    std::string normalized = normalize(candidate);
    if (normalized.empty() || !taken.insert(std::move(normalized)).second) return;
    terms.emplace_back(candidate);
  };
  // First phrases and Context Routine phrases, then Shortcut names, then every phrase.
  for (const auto& routine : analysis.routines)
    if (!routine.spokenPhrases.empty()) offer(routine.spokenPhrases.front());
  for (const auto& routine : validated) offer(routine.spokenPhrase);
  for (const auto& routine : analysis.routines) offer(routine.shortcutName);
  for (const auto& routine : analysis.routines)
    for (const auto& phrase : routine.spokenPhrases) offer(phrase);
  return terms;
}

}  // namespace kiv::ConductorActionCatalog
