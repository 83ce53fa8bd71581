#pragma once
// Whether a routine the user registers becomes a Voice Routine line or a Context Routine whose
// Shortcut receives the selected text.
#include <array>
#include <optional>
#include <string_view>

namespace kiv {

enum class ConductorRoutineInputMode { none, selectedText };

namespace ConductorRoutineInputModes {
inline constexpr std::array<ConductorRoutineInputMode, 2> allCases = {ConductorRoutineInputMode::none,
                                                                      ConductorRoutineInputMode::selectedText};
}

// "none" and "selectedText"; the raw value is also the mode's identifier.
std::string_view rawValue(ConductorRoutineInputMode mode);
std::optional<ConductorRoutineInputMode> conductorRoutineInputModeFromRaw(std::string_view raw);

}  // namespace kiv
