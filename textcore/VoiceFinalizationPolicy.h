#pragma once
// What a finished transcript still waits for before it can be inserted.
#include "textcore/VoiceFidelityMode.h"

#include <optional>
#include <string_view>

namespace kiv {

// Declared so that a plan's position is (polished ? 1 : 0) + (translation ? 2 : 0).
enum class VoiceFinalizationPlan { immediateDeterministic, awaitPolish, awaitTranslation, awaitPolishAndTranslation };

std::string_view rawValue(VoiceFinalizationPlan plan);
std::optional<VoiceFinalizationPlan> voiceFinalizationPlanFromRaw(std::string_view raw);
// True for every plan that waits for the local language model.
bool waitsForGenerativeModel(VoiceFinalizationPlan plan);

namespace VoiceFinalizationPolicy {
VoiceFinalizationPlan plan(VoiceFidelityMode fidelityMode, bool translationRequested);
}

}  // namespace kiv
