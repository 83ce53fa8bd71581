#include "KivVeskVoice/ConductorOrchestration/ConductorRoutineInputMode.h"

#include "conductorcore/ConductorCoding.h"

namespace kiv {
namespace {
constexpr std::array<std::string_view, 2> rawValues = {"none", "selectedText"};
}

std::string_view rawValue(ConductorRoutineInputMode mode) { return rawValues[static_cast<std::size_t>(mode)]; }

std::optional<ConductorRoutineInputMode> conductorRoutineInputModeFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<ConductorRoutineInputMode>(rawValues, raw);
}

}  // namespace kiv
