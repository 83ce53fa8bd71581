#pragma once
// Carries a user's settings over, once, from the preference domains of the two earlier builds
// into the store the application now uses. Start-up runs it before anything reads the store.
// Only an explicit list of keys is copied, values unchanged whatever their type (their readers
// apply their own defaults); nothing is deleted, logged or shown.
#include "platform/PreferencesStore.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

class VoicePreferencesMigration {
 public:
  // Domain name to that domain's contents.
  using LegacyDomains = std::map<std::string, PreferenceDictionary, std::less<>>;

  // Present, with any value, once the migration has been settled for a store.
  static constexpr std::string_view kMarkerKey = "voice.productionMigration.kivvoice.v1";

  // Merge order: values of the second domain win over those of the first.
  static constexpr std::array<std::string_view, 2> kLegacyBundleIdentifiers = {
      "dev.kivvesk.voice.preview", "com.kivvesk.voice"};

  // In ascending order.
  static constexpr std::array<std::string_view, 18> kAllowedKeys = {
      "voice.conductor.shortcutNames.v1",
      "voice.conductor.voiceRoutines.v2",
      "voice.customInstructions.v1",
      "voice.dictionary.v1",
      "voice.fidelity.v1",
      "voice.fidelity.v2",
      "voice.fidelity.v3",
      "voice.fidelity.v4",
      "voice.fidelity.v5",
      "voice.language.v1",
      "voice.onDeviceOnly.v1",
      "voice.pushToTalk.keyCode.v1",
      "voice.pushToTalk.modifiers.v1",
      "voice.pushToTalk.rightCommandDefaultMigration.v1",
      "voice.pushToTalk.shortcut.v2",
      "voice.replacementRules.v1",
      "voice.routeGuard.v1",
      "voice.usageStats.v1",
  };

  // Successive stored forms of one setting: after the merge, all keys of a group come from
  // one legacy domain, so an older form never sits beside a newer one from another build.
  // Shorter groups end in empty names, which match no key.
  static constexpr std::array<std::array<std::string_view, 5>, 3> kSupersedingKeyGroups = {{
      {"voice.fidelity.v1", "voice.fidelity.v2", "voice.fidelity.v3", "voice.fidelity.v4", "voice.fidelity.v5"},
      {"voice.pushToTalk.shortcut.v2", "voice.pushToTalk.keyCode.v1", "voice.pushToTalk.modifiers.v1",
       "voice.pushToTalk.rightCommandDefaultMigration.v1"},
      {"voice.conductor.voiceRoutines.v2", "voice.conductor.shortcutNames.v1"},
  }};

  // Does nothing once the marker is present. Otherwise copies the allowed keys of the legacy
  // domains into `store` (only when it holds no "voice." key yet), in ascending key order, and
  // writes the marker true. `legacyDomains` absent: the domains are read through
  // `store.persistentDomain()` (the application passes its standard store); present, even
  // empty, it is used instead and only its entries with the two legacy names are consulted.
  static void migrateIfNeeded(PreferencesStore& store, std::optional<LegacyDomains> legacyDomains = std::nullopt);

  // The allowed values of the legacy domains, merged in order.
  static PreferenceDictionary mergedAllowedValues(const LegacyDomains& legacyDomains);
};

}  // namespace kiv
