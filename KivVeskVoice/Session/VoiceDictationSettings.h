#pragma once
// The dictation settings as the preferences store keeps them: keys, stored forms, the rules
// that turn a stored value into a usable one, the fidelity migration chain and the 4-byte
// push-to-talk record. Stored values are never trusted: anything unusable reads as its default,
// silently, and texts are cut rather than refused.
#include "KivVeskVoice/Speech/VoiceInputLanguageMode.h"
#include "platform/PreferencesStore.h"
#include "textcore/VoiceFidelityMode.h"
#include "textcore/VoiceMessageStyle.h"
#include "textcore/VoicePushToTalkShortcut.h"
#include "textcore/VoiceTranslationTarget.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

namespace VoiceSettingsKeys {
inline constexpr std::string_view languageMode = "voice.languageMode.v1";
inline constexpr std::string_view preferredLanguages = "voice.preferredLanguages.v1";
inline constexpr std::string_view language = "voice.language.v1";
inline constexpr std::string_view fidelity = "voice.fidelity.v5";
// Earlier fidelity keys, newest first: read only when no usable current value exists.
inline constexpr std::string_view fidelityV4 = "voice.fidelity.v4";
inline constexpr std::string_view fidelityV3 = "voice.fidelity.v3";
inline constexpr std::string_view fidelityV2 = "voice.fidelity.v2";
inline constexpr std::string_view fidelityV1 = "voice.fidelity.v1";
inline constexpr std::string_view onDeviceOnly = "voice.onDeviceOnly.v1";
inline constexpr std::string_view routeGuard = "voice.routeGuard.v1";
inline constexpr std::string_view translationTarget = "voice.translationTarget.v1";
inline constexpr std::string_view dictionary = "voice.dictionary.v1";
inline constexpr std::string_view replacementRules = "voice.replacementRules.v1";
inline constexpr std::string_view customInstructions = "voice.customInstructions.v1";
inline constexpr std::string_view messageStyle = "voice.messageStyle.v1";
inline constexpr std::string_view messageStyleLineOnly = "voice.messageStyleLineOnly.v1";
inline constexpr std::string_view emojiCommands = "voice.emojiCommands.v1";
inline constexpr std::string_view pushToTalkShortcut = "voice.pushToTalk.shortcut.v2";
inline constexpr std::string_view legacyPushToTalkKeyCode = "voice.pushToTalk.keyCode.v1";
inline constexpr std::string_view legacyPushToTalkModifiers = "voice.pushToTalk.modifiers.v1";
inline constexpr std::string_view rightCommandDefaultMigration = "voice.pushToTalk.rightCommandDefaultMigration.v1";
}  // namespace VoiceSettingsKeys

// Longest texts kept, in Unicode scalars.
inline constexpr std::size_t kMaximumDictionaryScalars = 8192;
inline constexpr std::size_t kMaximumReplacementRulesScalars = 8192;
inline constexpr std::size_t kMaximumCustomInstructionsScalars = 2000;

// Every persisted dictation setting with the value it starts from.
struct VoiceDictationSettings {
  VoiceInputLanguageMode inputLanguageMode = VoiceInputLanguageMode::fixed;
  std::vector<std::string> preferredInputLanguages;
  std::string selectedLanguageIdentifier;
  VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
  bool onDeviceOnly = true;
  bool routeGuardEnabled = true;
  VoiceTranslationTarget translationTarget = VoiceTranslationTarget::none;
  std::string personalDictionaryText;
  std::string replacementRulesText;
  std::string customInstructionsText;
  VoiceMessageStyle messageStyle = VoiceMessageStyle::unchanged;
  bool messageStyleLineOnly = true;
  bool emojiCommandsEnabled = false;
  VoicePushToTalkShortcut pushToTalkShortcut = VoicePushToTalkShortcut::defaultShortcut;

  friend bool operator==(const VoiceDictationSettings&, const VoiceDictationSettings&) = default;
};

namespace VoiceSettingsPersistence {

// The first `limit` Unicode scalars (a cut may fall inside a multi-scalar character).
std::string cutToScalars(std::string_view text, std::size_t limit);
// Whether `identifier` is the id of a supported recognition language.
bool isSupportedLanguageIdentifier(std::string_view identifier);
// "ja-JP", "en-US": the preferred languages when none are stored.
std::vector<std::string> defaultPreferredLanguages();

VoiceFidelityMode loadFidelityMode(const PreferencesStore& defaults);

// 01, key code, modifier flags, check byte (key code ^ flags ^ 0xA4).
PreferenceData encodePushToTalkShortcut(const VoicePushToTalkShortcut& shortcut);
std::optional<VoicePushToTalkShortcut> decodePushToTalkShortcut(const PreferenceData& data);
// Writes the record and removes the two legacy keys.
void persistPushToTalkShortcut(const VoicePushToTalkShortcut& shortcut, PreferencesStore& defaults);
// Only a stored integer inside [lower, upper]; a Boolean, a floating-point number or a string
// is unusable.
std::optional<std::int64_t> exactInteger(const std::optional<PreferenceValue>& value, std::int64_t lower,
                                         std::int64_t upper);
// May write the record and the one-time migration marker.
VoicePushToTalkShortcut loadPushToTalkShortcut(PreferencesStore& defaults);

// Reads every setting in the controller's order. Writes nothing except what
// loadPushToTalkShortcut writes. `defaultLanguageIdentifier` replaces an unsupported language.
VoiceDictationSettings load(PreferencesStore& defaults, const std::string& defaultLanguageIdentifier);

}  // namespace VoiceSettingsPersistence

}  // namespace kiv
