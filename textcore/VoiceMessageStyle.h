#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace kiv {

// How a dictated message is shaped: as dictated, as chat lines, or as polite business
// Japanese. Stored by raw value.
enum class VoiceMessageStyle { unchanged, chat, business };

namespace VoiceMessageStyles {
inline constexpr std::array<VoiceMessageStyle, 3> allCases = {
    VoiceMessageStyle::unchanged, VoiceMessageStyle::chat, VoiceMessageStyle::business};
}

std::string_view rawValue(VoiceMessageStyle style);
// Exactly the three raw values.
std::optional<VoiceMessageStyle> voiceMessageStyleFromRaw(std::string_view raw);
// What the local model is told when it polishes a message in this style; empty for unchanged.
std::string_view polishInstruction(VoiceMessageStyle style);

}  // namespace kiv
