#pragma once
// How the recognition language of a recording is decided, and the canonical form of the
// user's list of preferred recognition languages. Stored by raw value.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class VoiceInputLanguageMode { fixed, automatic, preferred };

namespace VoiceInputLanguageModes {
inline constexpr std::array<VoiceInputLanguageMode, 3> allCases = {
    VoiceInputLanguageMode::fixed, VoiceInputLanguageMode::automatic, VoiceInputLanguageMode::preferred};

// The longest preference list kept.
inline constexpr std::size_t maximumPreferences = 8;

// Each identifier replaced by its supported option's id; unsupported ones and repeats of an
// earlier language dropped; at most eight kept, in first-occurrence order.
std::vector<std::string> sanitizedPreferences(std::span<const std::string> localeIdentifiers);
}  // namespace VoiceInputLanguageModes

std::string_view rawValue(VoiceInputLanguageMode mode);
// Exactly the three raw values, letter case included.
std::optional<VoiceInputLanguageMode> voiceInputLanguageModeFromRaw(std::string_view raw);
// The title shown in the picker, through the "Localizable" table.
std::string title(VoiceInputLanguageMode mode);

}  // namespace kiv
