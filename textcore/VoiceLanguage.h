#pragma once
// Which language rules the cleanup engine and the Japanese policy apply. Stored by raw value.
#include "common/CanonicalJson.h"

#include <array>
#include <optional>
#include <string_view>

namespace kiv {

// automatic lets the cleanup engine decide from the text; other applies language-neutral rules.
enum class VoiceLanguage { automatic, english, japanese, other };

namespace VoiceLanguages {
inline constexpr std::array<VoiceLanguage, 4> allCases = {
    VoiceLanguage::automatic, VoiceLanguage::english, VoiceLanguage::japanese, VoiceLanguage::other};
}

std::string_view rawValue(VoiceLanguage language);
std::optional<VoiceLanguage> voiceLanguageFromRaw(std::string_view raw);

// Encoded as the raw value; decoding any other text throws std::invalid_argument.
void to_json(Json& json, VoiceLanguage language);
void from_json(const Json& json, VoiceLanguage& language);

}  // namespace kiv
