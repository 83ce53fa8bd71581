#include "KivVeskVoice/Settings/VoicePreferencesMigration.h"

#include <algorithm>

namespace kiv {
namespace {

constexpr std::string_view kVoicePrefix = "voice.";

bool storeIsInUse(const PreferencesStore& store) {
  for (const auto& [key, value] : store.dictionaryRepresentation())
    if (key.starts_with(kVoicePrefix) && key != VoicePreferencesMigration::kMarkerKey) return true;
  return false;
}

// The legacy domains that exist, read through the standard store.
VoicePreferencesMigration::LegacyDomains persistedLegacyDomains(const PreferencesStore& store) {
  VoicePreferencesMigration::LegacyDomains domains;
  for (auto name : VoicePreferencesMigration::kLegacyBundleIdentifiers)
    if (auto contents = store.persistentDomain(name)) domains.emplace(std::string(name), std::move(*contents));
  return domains;
}

}  // namespace

PreferenceDictionary VoicePreferencesMigration::mergedAllowedValues(const LegacyDomains& legacyDomains) {
  PreferenceDictionary merged;
  for (auto name : kLegacyBundleIdentifiers) {
    auto domain = legacyDomains.find(name);
    if (domain == legacyDomains.end()) continue;
    const auto& contents = domain->second;
    // A group this domain touches is taken from it alone: drop what earlier domains gave.
    for (const auto& group : kSupersedingKeyGroups) {
      auto touches = std::any_of(group.begin(), group.end(),
                                 [&](std::string_view key) { return !key.empty() && contents.contains(key); });
      if (!touches) continue;
      for (auto key : group)
        if (auto it = merged.find(key); !key.empty() && it != merged.end()) merged.erase(it);
    }
    for (auto key : kAllowedKeys)
      if (auto it = contents.find(key); it != contents.end()) merged.insert_or_assign(std::string(key), it->second);
  }
  return merged;
}

void VoicePreferencesMigration::migrateIfNeeded(PreferencesStore& store, std::optional<LegacyDomains> legacyDomains) {
  if (store.contains(kMarkerKey)) return;
  if (!storeIsInUse(store)) {
    const auto merged = mergedAllowedValues(legacyDomains ? *legacyDomains : persistedLegacyDomains(store));
    for (const auto& [key, value] : merged) store.set(key, value);  // the map keeps keys ascending
  }
  store.set(kMarkerKey, true);
}

}  // namespace kiv
