#pragma once
// The three downloadable Whisper models. The raw value is what the user's choice is stored as.
#include <array>
#include <optional>
#include <string_view>

namespace kiv {

enum class WhisperModelID { fast, recommended, highAccuracy };

namespace WhisperModelIDs {
inline constexpr std::array<WhisperModelID, 3> allCases = {WhisperModelID::fast, WhisperModelID::recommended,
                                                           WhisperModelID::highAccuracy};
}

std::string_view rawValue(WhisperModelID id);
// Exactly one of the three raw values, letter case included.
std::optional<WhisperModelID> whisperModelIDFromRaw(std::string_view raw);

}  // namespace kiv
