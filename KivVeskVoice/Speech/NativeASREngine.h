#pragma once
// The speech engine the user chose: the standard path (Whisper or the system recognizer) or the
// experimental native engine. Stored, and sent to the speech worker, by raw value.
#include "platform/PreferencesStore.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

enum class NativeASREngine { standard, parakeet };

namespace NativeASREngines {
// In the order the settings list them.
inline constexpr std::array<NativeASREngine, 2> allCases = {NativeASREngine::standard, NativeASREngine::parakeet};
// Where the choice is stored.
inline constexpr std::string_view selectionKey = "voice.nativeASR.v1";

// The engine to select at start. An unknown stored text is repaired to "standard"; nothing
// stored reads as standard and stays unwritten.
NativeASREngine restoreSelection(PreferencesStore& defaults);
}  // namespace NativeASREngines

std::string_view rawValue(NativeASREngine engine);
// Exactly the raw values, letter case included.
std::optional<NativeASREngine> nativeASREngineFromRaw(std::string_view raw);
// The name shown in the engine picker.
std::string title(NativeASREngine engine);

}  // namespace kiv
