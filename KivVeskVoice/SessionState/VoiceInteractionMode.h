#pragma once
// Which kind of session a key press or command starts. Identified by its raw value.
#include <array>
#include <optional>
#include <string_view>

namespace kiv {

enum class VoiceInteractionMode { dictation, conductor };

namespace VoiceInteractionModes {
inline constexpr std::array<VoiceInteractionMode, 2> allCases = {VoiceInteractionMode::dictation,
                                                                  VoiceInteractionMode::conductor};
}

std::string_view rawValue(VoiceInteractionMode mode);
// Exactly "dictation" or "conductor", letter case included.
std::optional<VoiceInteractionMode> voiceInteractionModeFromRaw(std::string_view raw);

}  // namespace kiv
