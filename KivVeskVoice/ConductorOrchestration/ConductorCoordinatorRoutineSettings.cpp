// The coordinator's routine settings in the preferences store: their loading at construction,
// the one-time migration of the legacy Shortcut-name text, the stored form of the Context
// Routines, the guarded changes, and the listing, registration and removal of routines.
#include "KivVeskVoice/ConductorContracts/ConductorTextEquivalence.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "common/CanonicalJson.h"
#include "common/Logger.h"
#include "common/Overloaded.h"
#include "common/TextUnits.h"
#include "conductorcore/ConductorIntentNormalizer.h"
#include "conductorcore/ConductorValidation.h"

#include <algorithm>
#include <unordered_set>

namespace kiv {

namespace {

const Logger& routineSettingsLog() {
  static const Logger logger("ConductorCoordinator");
  return logger;
}

using Registration = ConductorRoutineRegistrationResult;
using ConductorIntentNormalizer::normalize;

std::string validUtf8(std::string_view text) { return isValidUtf8(text) ? std::string(text) : sanitizeUtf8(text); }

// A trimmed text has no break at either end, so any break inside splits it into two lines.
bool containsLineBreak(std::string_view trimmedText) {
  return ConductorActionCatalog::routineTextLines(trimmedText).size() > 1;
}

std::string_view registrationName(Registration result) {
  switch (result) {
    case Registration::added: return "added";
    case Registration::alreadyRegistered: return "already_registered";
    case Registration::invalidInput: return "invalid_input";
    case Registration::phraseUsedByBuiltInAction: return "phrase_used_by_built_in_action";
    case Registration::phraseUsedByAnotherRoutine: return "phrase_used_by_another_routine";
    case Registration::shortcutNameConflict: return "shortcut_name_conflict";
    case Registration::tooManyPhrasesForShortcut: return "too_many_phrases_for_shortcut";
    case Registration::routineLimitReached: return "routine_limit_reached";
    case Registration::storageFull: return "storage_full";
  }
  return "unknown";
}

}  // namespace

void ConductorCoordinator::loadRoutineSettings() {
  immediateActionsEnabled_ = defaults_.contains(immediateActionsKey) ? defaults_.boolValue(immediateActionsKey) : true;

  const bool hasVoiceRoutines = defaults_.contains(voiceRoutinesKey);
  std::string text =
      validUtf8(defaults_.stringValue(hasVoiceRoutines ? voiceRoutinesKey : legacyShortcutNamesKey).value_or(""));
  if (!hasVoiceRoutines) text = migratedLegacyText(text);
  if (scalarCount(text) > maximumShortcutNamesTextScalars) text.clear();
  shortcutNamesText_ = std::move(text);

  const auto decoded = decodedContextRoutines(defaults_.dataValue(contextRoutinesKey));
  contextRoutines_ = ConductorActionCatalog::validatedContextRoutines(decoded, shortcutNamesText_);

  if (!hasVoiceRoutines) {
    defaults_.set(voiceRoutinesKey, shortcutNamesText_);
    defaults_.remove(legacyShortcutNamesKey);
  }
  // Routines that validation dropped are dropped from the store too.
  if (contextRoutines_ != decoded) persistContextRoutines(contextRoutines_, defaults_);
}

std::string ConductorCoordinator::migratedLegacyText(std::string_view text) {
  // The legacy text held bare Shortcut names, one per line; the new grammar marks them.
  std::string migrated;
  bool first = true;
  for (std::string_view line : ConductorActionCatalog::routineTextLines(text)) {
    const std::string_view trimmed = ConductorValidation::trimmed(line);
    if (!first) migrated += '\n';
    first = false;
    if (trimmed.find("=>") == std::string_view::npos && !ConductorActionCatalog::hasShortcutPrefix(trimmed))
      migrated += "shortcut: ";
    migrated += trimmed;
  }
  return migrated;
}

std::vector<ConductorContextRoutine> ConductorCoordinator::decodedContextRoutines(
    const std::optional<PreferenceData>& data) {
  if (!data || data->size() > maximumEncodedContextRoutinesBytes) return {};
  const auto json = parseJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!json || !json->is_array()) return {};
  std::vector<ConductorContextRoutine> routines;
  for (const auto& record : *json) {
    auto routine = ConductorContextRoutine::fromJson(record);
    if (!routine) return {};  // one broken record spoils the whole list
    routines.push_back(std::move(*routine));
  }
  if (routines.size() > ConductorActionCatalog::maximumContextRoutinesRead)
    routines.resize(ConductorActionCatalog::maximumContextRoutinesRead);
  return routines;
}

std::optional<PreferenceData> ConductorCoordinator::encodedContextRoutines(
    const std::vector<ConductorContextRoutine>& routines) {
  Json array = Json::array();
  for (const auto& routine : routines) {
    // Text that is not UTF-8 has no JSON form.
    if (!isValidUtf8(routine.spokenPhrase) || !isValidUtf8(routine.shortcutName)) return std::nullopt;
    array.push_back(routine.toJson());
  }
  const std::string encoded = canonicalJson(array);
  return PreferenceData(encoded.begin(), encoded.end());
}

void ConductorCoordinator::persistContextRoutines(const std::vector<ConductorContextRoutine>& routines,
                                                  PreferencesStore& defaults) {
  auto data = encodedContextRoutines(routines);
  if (!data || data->size() > maximumEncodedContextRoutinesBytes) return;
  defaults.set(contextRoutinesKey, std::move(*data));
}

void ConductorCoordinator::setContextRoutines(std::vector<ConductorContextRoutine> value) {
  assign(contextRoutines_, std::move(value), Property::contextRoutines);
}

void ConductorCoordinator::setImmediateActionsEnabled(bool value) {
  const bool previous = immediateActionsEnabled_;
  assign(immediateActionsEnabled_, value, Property::immediateActionsEnabled);
  if (value == previous) return;
  // A run being planned or executed decided on the old value.
  if (isPlanning_ || isExecuting_) return assign(immediateActionsEnabled_, previous, Property::immediateActionsEnabled);
  defaults_.set(immediateActionsKey, value);
  preparedDirectPlan_.reset();
}

void ConductorCoordinator::setShortcutNamesText(std::string value) {
  value = validUtf8(value);
  std::string previous = shortcutNamesText_;
  assign(shortcutNamesText_, std::move(value), Property::shortcutNamesText);
  if (isExecuting_ || scalarCount(shortcutNamesText_) > maximumShortcutNamesTextScalars)
    return assign(shortcutNamesText_, std::move(previous), Property::shortcutNamesText);
  if (canonicallyEquivalent(shortcutNamesText_, previous)) return;
  defaults_.set(voiceRoutinesKey, shortcutNamesText_);
  resetConductor();
}

void ConductorCoordinator::replaceContextRoutines(std::vector<ConductorContextRoutine> routines) {
  if (routines == contextRoutines_) return;
  auto data = encodedContextRoutines(routines);
  if (!data || data->size() > maximumEncodedContextRoutinesBytes) return;
  setContextRoutines(std::move(routines));
  defaults_.set(contextRoutinesKey, std::move(*data));
  resetConductor();
}

std::vector<ConductorShortcutRoutine> ConductorCoordinator::activeVoiceRoutines() const {
  return voiceRoutineOverview().activeVoiceRoutines;
}

std::size_t ConductorCoordinator::voiceRoutineCount() const {
  return ConductorActionCatalog::shortcutRoutineAnalysis(shortcutNamesText_).routines.size() +
         contextRoutines_.size();
}

std::size_t ConductorCoordinator::voiceRoutineIssueCount() const { return voiceRoutineOverview().issueCount; }

ConductorActionCatalog::RoutineOverview ConductorCoordinator::voiceRoutineOverview() const {
  return ConductorActionCatalog::routineOverview(shortcutNamesText_, contextRoutines_);
}

ConductorRoutineRegistrationResult ConductorCoordinator::registerVoiceRoutine(std::string_view spokenPhrase,
                                                                              std::string_view shortcutName,
                                                                              ConductorRoutineInputMode inputMode) {
  const auto result = [&]() -> Registration {
    // A plan under review or running was made from the current routines.
    if (isExecuting_ || hasPendingPlan()) return Registration::invalidInput;
    const std::string phraseText = validUtf8(spokenPhrase);
    const std::string nameText = validUtf8(shortcutName);
    const std::string_view phrase = ConductorValidation::trimmed(phraseText);
    const std::string_view name = ConductorValidation::trimmed(nameText);
    if (phrase.empty() || name.empty() || scalarCount(phrase) > ConductorActionCatalog::maximumPhraseScalars ||
        scalarCount(name) > ConductorActionCatalog::maximumShortcutNameScalars)
      return Registration::invalidInput;
    // Either would change how the routine line reads.
    if (containsLineBreak(phrase) || containsLineBreak(name)) return Registration::invalidInput;
    if (phrase.find("=>") != std::string_view::npos || name.find("=>") != std::string_view::npos)
      return Registration::invalidInput;
    const std::string normalizedPhrase = normalize(phrase);
    if (normalizedPhrase.empty()) return Registration::invalidInput;

    // The first action that already answers to the phrase decides.
    const bool contextMode = inputMode == ConductorRoutineInputMode::selectedText;
    for (const auto& action : ConductorActionCatalog::make(shortcutNamesText_, contextRoutines_)) {
      const bool saysPhrase = std::ranges::any_of(
          action.aliases(), [&](const std::string& alias) { return normalize(alias) == normalizedPhrase; });
      if (!saysPhrase) continue;
      const auto sameRoutine = [&](const std::string& actionName, bool actionTakesSelection) {
        return actionTakesSelection == contextMode && canonicallyEquivalent(actionName, name)
                   ? Registration::alreadyRegistered
                   : Registration::phraseUsedByAnotherRoutine;
      };
      using K = ConductorActionKind;
      return std::visit(Overloaded{[&](const K::RunShortcut& k) { return sameRoutine(k.name, false); },
                                   [&](const K::RunShortcutWithSelectedText& k) { return sameRoutine(k.name, true); },
                                   [](const auto&) { return Registration::phraseUsedByBuiltInAction; }},
                        action.kind().value);
    }
    return contextMode ? registerContextRoutine(phrase, name) : registerShortcutRoutine(phrase, name, normalizedPhrase);
  }();
  routineSettingsLog().info("routine_registration=%s mode=%s", std::string(registrationName(result)).c_str(),
             std::string(rawValue(inputMode)).c_str());
  return result;
}

ConductorRoutineRegistrationResult ConductorCoordinator::registerContextRoutine(std::string_view phrase,
                                                                                std::string_view name) {
  if (voiceRoutineCount() >= ConductorActionCatalog::maximumRoutineActions) return Registration::routineLimitReached;
  const ConductorContextRoutine routine{Uuid::random(), std::string(phrase), std::string(name)};
  auto routines = contextRoutines_;
  routines.push_back(routine);
  const auto data = encodedContextRoutines(routines);
  if (!data || data->size() > maximumEncodedContextRoutinesBytes) return Registration::storageFull;
  // Whatever keeps the new routine from becoming an action next to the others.
  const auto kept = ConductorActionCatalog::validatedContextRoutines(routines, shortcutNamesText_);
  if (std::ranges::find(kept, routine) == kept.end()) return Registration::shortcutNameConflict;
  replaceContextRoutines(std::move(routines));
  return Registration::added;
}

ConductorRoutineRegistrationResult ConductorCoordinator::registerShortcutRoutine(std::string_view phrase,
                                                                                 std::string_view name,
                                                                                 std::string_view normalizedPhrase) {
  const auto named = [&](const ConductorShortcutRoutine& routine) {
    return canonicallyEquivalent(routine.shortcutName, name);
  };
  const auto routines = ConductorActionCatalog::shortcutRoutineAnalysis(shortcutNamesText_).routines;
  if (const auto existing = std::ranges::find_if(routines, named); existing != routines.end()) {
    if (existing->spokenPhrases.size() >= ConductorActionCatalog::maximumPhrasesPerRoutine)
      return Registration::tooManyPhrasesForShortcut;
  } else if (voiceRoutineCount() >= ConductorActionCatalog::maximumRoutineActions) {
    return Registration::routineLimitReached;
  }

  std::string text = shortcutNamesText_;
  if (!text.empty()) text += '\n';
  text.append(phrase).append(" => ").append(name);
  if (scalarCount(text) > maximumShortcutNamesTextScalars) return Registration::storageFull;

  // The new line must read back as this phrase of this Shortcut.
  const auto readBack = ConductorActionCatalog::shortcutRoutineAnalysis(text).routines;
  const auto routine = std::ranges::find_if(readBack, named);
  const auto saysPhrase = [&](const std::string& p) { return normalize(p) == normalizedPhrase; };
  if (routine == readBack.end() || std::ranges::none_of(routine->spokenPhrases, saysPhrase))
    return Registration::invalidInput;

  // The Shortcut's action, and no other action that answers to any of its spoken forms.
  const auto catalog = ConductorActionCatalog::make(text, contextRoutines_);
  const auto action = std::ranges::find_if(catalog, [&](const ConductorActionDefinition& definition) {
    const auto* kind = std::get_if<ConductorActionKind::RunShortcut>(&definition.kind().value);
    return kind && canonicallyEquivalent(kind->name, name);
  });
  if (action == catalog.end()) return Registration::invalidInput;
  std::unordered_set<std::string> spokenForms;
  for (const auto& alias : action->aliases()) spokenForms.insert(normalize(alias));
  for (const auto& other : catalog) {
    if (other.id() == action->id()) continue;
    const auto clashes = [&](const std::string& alias) { return spokenForms.contains(normalize(alias)); };
    if (std::ranges::any_of(other.aliases(), clashes)) return Registration::shortcutNameConflict;
  }

  setShortcutNamesText(std::move(text));
  return Registration::added;
}

bool ConductorCoordinator::removeVoiceRoutine(std::string_view shortcutName) {
  if (hasPendingPlan() || isPlanning_ || isExecuting_) return false;
  std::string text = ConductorActionCatalog::removingRoutine(shortcutName, shortcutNamesText_);
  // Removing also drops empty lines and rewrites every break as a line feed: only lines of the
  // Shortcut gone count as a removal.
  if (ConductorActionCatalog::routineTextLines(text).size() ==
      ConductorActionCatalog::routineTextLines(shortcutNamesText_).size())
    return false;
  setShortcutNamesText(std::move(text));
  return true;
}

bool ConductorCoordinator::removeContextRoutine(const Uuid& id) {
  if (hasPendingPlan() || isPlanning_ || isExecuting_) return false;
  auto routines = contextRoutines_;
  if (std::erase_if(routines, [&](const ConductorContextRoutine& routine) { return routine.id == id; }) == 0)
    return false;
  replaceContextRoutines(std::move(routines));
  return true;
}

}  // namespace kiv
