#include "KivVeskVoice/Session/VoiceDictationSettings.h"

#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "common/TextUnits.h"

#include <array>

namespace kiv::VoiceSettingsPersistence {

namespace {

constexpr std::uint8_t kRecordVersion = 1;
constexpr std::uint8_t kCheckMask = 0xA4;

// Only a stored string counts; numbers and Booleans are not converted.
std::optional<std::string> stringAt(const PreferencesStore& defaults, std::string_view key) {
  auto stored = defaults.object(key);
  if (const auto* s = stored ? stored->get<std::string>() : nullptr) return *s;
  return std::nullopt;
}

// Present values are read as Booleans; an absent one gives `fallback`.
bool boolAt(const PreferencesStore& defaults, std::string_view key, bool fallback) {
  return defaults.contains(key) ? defaults.boolValue(key) : fallback;
}

template <class T, class FromRaw>
T enumAt(const PreferencesStore& defaults, std::string_view key, T fallback, FromRaw fromRaw) {
  if (auto raw = stringAt(defaults, key)) {
    if (auto value = fromRaw(*raw)) return *value;
  }
  return fallback;
}

void storeDefaultShortcut(PreferencesStore& defaults) {
  persistPushToTalkShortcut(VoicePushToTalkShortcut::defaultShortcut, defaults);
}

void removeShortcutKeys(PreferencesStore& defaults) {
  defaults.remove(VoiceSettingsKeys::pushToTalkShortcut);
  defaults.remove(VoiceSettingsKeys::legacyPushToTalkKeyCode);
  defaults.remove(VoiceSettingsKeys::legacyPushToTalkModifiers);
}

// A shortcut found without the migration marker: the earlier default becomes the new one.
VoicePushToTalkShortcut migratedFromEarlierDefault(const VoicePushToTalkShortcut& shortcut,
                                                   PreferencesStore& defaults, bool persistOther) {
  if (shortcut == VoicePushToTalkShortcut::legacyOptionSpace) {
    storeDefaultShortcut(defaults);
    return VoicePushToTalkShortcut::defaultShortcut;
  }
  if (persistOther) persistPushToTalkShortcut(shortcut, defaults);
  return shortcut;
}

}  // namespace

std::string cutToScalars(std::string_view text, std::size_t limit) {
  return std::string(prefixScalars(text, limit));
}

bool isSupportedLanguageIdentifier(std::string_view identifier) {
  for (const auto& option : VoiceLocaleOption::supported()) {
    if (option.id == identifier) return true;
  }
  return false;
}

std::vector<std::string> defaultPreferredLanguages() { return {"ja-JP", "en-US"}; }

VoiceFidelityMode loadFidelityMode(const PreferencesStore& defaults) {
  if (auto raw = stringAt(defaults, VoiceSettingsKeys::fidelity)) {
    if (auto mode = voiceFidelityModeFromRaw(*raw)) return *mode;
  }
  // Earlier versions knew no polished mode worth carrying over: it comes back as clean.
  for (auto key : {VoiceSettingsKeys::fidelityV4, VoiceSettingsKeys::fidelityV3, VoiceSettingsKeys::fidelityV2}) {
    if (auto raw = stringAt(defaults, key)) {
      if (auto mode = voiceFidelityModeFromRaw(*raw)) {
        return *mode == VoiceFidelityMode::raw ? VoiceFidelityMode::raw : VoiceFidelityMode::clean;
      }
    }
  }
  auto first = stringAt(defaults, VoiceSettingsKeys::fidelityV1);
  return first && *first == "raw" ? VoiceFidelityMode::raw : VoiceFidelityMode::clean;
}

PreferenceData encodePushToTalkShortcut(const VoicePushToTalkShortcut& shortcut) {
  auto key = static_cast<std::uint8_t>(shortcut.keyCode);
  auto flags = shortcut.modifiers.rawValue;
  return {kRecordVersion, key, flags, static_cast<std::uint8_t>(key ^ flags ^ kCheckMask)};
}

std::optional<VoicePushToTalkShortcut> decodePushToTalkShortcut(const PreferenceData& data) {
  if (data.size() != 4 || data[0] != kRecordVersion) return std::nullopt;
  if ((data[1] ^ data[2] ^ data[3]) != kCheckMask) return std::nullopt;
  VoicePushToTalkShortcut shortcut(data[1], VoiceShortcutModifiers(data[2]));
  if (!shortcut.isValid()) return std::nullopt;
  return shortcut;
}

void persistPushToTalkShortcut(const VoicePushToTalkShortcut& shortcut, PreferencesStore& defaults) {
  defaults.set(VoiceSettingsKeys::pushToTalkShortcut, encodePushToTalkShortcut(shortcut));
  defaults.remove(VoiceSettingsKeys::legacyPushToTalkKeyCode);
  defaults.remove(VoiceSettingsKeys::legacyPushToTalkModifiers);
}

std::optional<std::int64_t> exactInteger(const std::optional<PreferenceValue>& value, std::int64_t lower,
                                         std::int64_t upper) {
  const auto* integer = value ? value->get<std::int64_t>() : nullptr;
  if (!integer || *integer < lower || *integer > upper) return std::nullopt;
  return *integer;
}

VoicePushToTalkShortcut loadPushToTalkShortcut(PreferencesStore& defaults) {
  const bool marked = defaults.contains(VoiceSettingsKeys::rightCommandDefaultMigration);
  auto inUse = VoicePushToTalkShortcut::defaultShortcut;

  if (auto stored = defaults.object(VoiceSettingsKeys::pushToTalkShortcut)) {
    const auto* data = stored->get<PreferenceData>();
    auto decoded = data ? decodePushToTalkShortcut(*data) : std::nullopt;
    if (decoded) {
      if (marked) return *decoded;
      // A valid record is kept as it is; only the earlier default is replaced.
      inUse = migratedFromEarlierDefault(*decoded, defaults, false);
    } else {
      removeShortcutKeys(defaults);
      storeDefaultShortcut(defaults);
      if (marked) return inUse;
    }
  } else {
    bool usedLegacy = false;
    if (defaults.contains(VoiceSettingsKeys::legacyPushToTalkKeyCode) ||
        defaults.contains(VoiceSettingsKeys::legacyPushToTalkModifiers)) {
      auto keyCode = exactInteger(defaults.object(VoiceSettingsKeys::legacyPushToTalkKeyCode), 0, 65535);
      auto flags = keyCode ? exactInteger(defaults.object(VoiceSettingsKeys::legacyPushToTalkModifiers), 0, 255)
                           : std::nullopt;
      if (keyCode && flags) {
        VoicePushToTalkShortcut legacy(static_cast<std::uint16_t>(*keyCode),
                                       VoiceShortcutModifiers(static_cast<std::uint8_t>(*flags)));
        if (legacy.isValid()) {
          usedLegacy = true;
          if (marked) {
            persistPushToTalkShortcut(legacy, defaults);
            return legacy;
          }
          inUse = migratedFromEarlierDefault(legacy, defaults, true);
        }
      }
      if (!usedLegacy) removeShortcutKeys(defaults);
    }
    if (!usedLegacy) {
      storeDefaultShortcut(defaults);
      if (marked) return inUse;
    }
  }
  defaults.set(VoiceSettingsKeys::rightCommandDefaultMigration, true);
  return inUse;
}

VoiceDictationSettings load(PreferencesStore& defaults, const std::string& defaultLanguageIdentifier) {
  VoiceDictationSettings s;
  s.inputLanguageMode = enumAt(defaults, VoiceSettingsKeys::languageMode, VoiceInputLanguageMode::fixed,
                               voiceInputLanguageModeFromRaw);
  auto stored = defaults.object(VoiceSettingsKeys::preferredLanguages);
  const auto* list = stored ? stored->get<std::vector<std::string>>() : nullptr;
  s.preferredInputLanguages = list ? VoiceInputLanguageModes::sanitizedPreferences(*list)
                                   : VoiceInputLanguageModes::sanitizedPreferences(defaultPreferredLanguages());
  auto language = stringAt(defaults, VoiceSettingsKeys::language);
  s.selectedLanguageIdentifier =
      language && isSupportedLanguageIdentifier(*language) ? *language : defaultLanguageIdentifier;
  s.fidelityMode = loadFidelityMode(defaults);
  s.onDeviceOnly = boolAt(defaults, VoiceSettingsKeys::onDeviceOnly, true);
  s.routeGuardEnabled = boolAt(defaults, VoiceSettingsKeys::routeGuard, true);
  s.translationTarget = enumAt(defaults, VoiceSettingsKeys::translationTarget, VoiceTranslationTarget::none,
                               voiceTranslationTargetFromRaw);
  s.personalDictionaryText =
      cutToScalars(stringAt(defaults, VoiceSettingsKeys::dictionary).value_or(""), kMaximumDictionaryScalars);
  s.replacementRulesText = cutToScalars(stringAt(defaults, VoiceSettingsKeys::replacementRules).value_or(""),
                                        kMaximumReplacementRulesScalars);
  s.customInstructionsText = cutToScalars(stringAt(defaults, VoiceSettingsKeys::customInstructions).value_or(""),
                                          kMaximumCustomInstructionsScalars);
  s.messageStyle =
      enumAt(defaults, VoiceSettingsKeys::messageStyle, VoiceMessageStyle::unchanged, voiceMessageStyleFromRaw);
  s.messageStyleLineOnly = boolAt(defaults, VoiceSettingsKeys::messageStyleLineOnly, true);
  s.emojiCommandsEnabled = boolAt(defaults, VoiceSettingsKeys::emojiCommands, false);
  s.pushToTalkShortcut = loadPushToTalkShortcut(defaults);
  return s;
}

}  // namespace kiv::VoiceSettingsPersistence
