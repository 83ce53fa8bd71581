#pragma once
// How much processing a transcript gets. Stored by raw value.
#include "common/CanonicalJson.h"

#include <array>
#include <optional>
#include <string_view>

namespace kiv {

// raw: only the input bound; clean: deterministic cleanup; polished: cleanup with the extra
// fillers and English capitalization, then a model rewrite that a safety policy must accept.
enum class VoiceFidelityMode { raw, clean, polished };

namespace VoiceFidelityModes {
inline constexpr std::array<VoiceFidelityMode, 3> allCases = {
    VoiceFidelityMode::raw, VoiceFidelityMode::clean, VoiceFidelityMode::polished};
}

std::string_view rawValue(VoiceFidelityMode mode);
std::optional<VoiceFidelityMode> voiceFidelityModeFromRaw(std::string_view raw);

// Encoded as the raw value; decoding any other text throws std::invalid_argument.
void to_json(Json& json, VoiceFidelityMode mode);
void from_json(const Json& json, VoiceFidelityMode& mode);

}  // namespace kiv
