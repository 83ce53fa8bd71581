// The coordinator's routine settings in the preferences store: their loading at construction,
// the one-time migration of the legacy Shortcut-name text and the stored form of the Context
// Routines.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "common/CanonicalJson.h"
#include "common/TextUnits.h"
#include "conductorcore/ConductorValidation.h"

namespace kiv {

void ConductorCoordinator::loadRoutineSettings() {
  immediateActionsEnabled_ = defaults_.contains(immediateActionsKey) ? defaults_.boolValue(immediateActionsKey) : true;

  const bool hasVoiceRoutines = defaults_.contains(voiceRoutinesKey);
  std::string text = defaults_.stringValue(hasVoiceRoutines ? voiceRoutinesKey : legacyShortcutNamesKey).value_or("");
  if (!isValidUtf8(text)) text = sanitizeUtf8(text);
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

}  // namespace kiv
