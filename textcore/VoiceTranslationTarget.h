#pragma once
#include "common/CanonicalJson.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The language a finished dictation is translated into, or none. Stored by raw value.
enum class VoiceTranslationTarget { none, japanese, english, simplifiedChinese, korean, german, french, spanish };

namespace VoiceTranslationTargets {
inline constexpr std::array<VoiceTranslationTarget, 8> allCases = {
    VoiceTranslationTarget::none,    VoiceTranslationTarget::japanese,
    VoiceTranslationTarget::english, VoiceTranslationTarget::simplifiedChinese,
    VoiceTranslationTarget::korean,  VoiceTranslationTarget::german,
    VoiceTranslationTarget::french,  VoiceTranslationTarget::spanish};
}

std::string_view rawValue(VoiceTranslationTarget target);
// Exactly the eight raw values, letter case included.
std::optional<VoiceTranslationTarget> voiceTranslationTargetFromRaw(std::string_view raw);
// Absent for none; the raw value for every other case.
std::optional<std::string> localeIdentifier(VoiceTranslationTarget target);
// The identity of a target in a list: its raw value.
inline std::string_view id(VoiceTranslationTarget target) { return rawValue(target); }

// Encoded as the raw value; decoding any other text throws std::invalid_argument.
void to_json(Json& json, VoiceTranslationTarget target);
void from_json(const Json& json, VoiceTranslationTarget& target);

}  // namespace kiv
