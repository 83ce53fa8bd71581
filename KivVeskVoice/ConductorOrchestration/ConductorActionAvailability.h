#pragma once
// Which catalog actions can run on this desktop. The application actions open macOS applications
// by their signed identity; Linux has none of them, so the executor always blocks them.
#include "conductorcore/ConductorActionDefinition.h"

#include <cstddef>

namespace kiv::ConductorActionAvailability {

bool runsOnThisDesktop(const ConductorActionDefinition& action);
// The built-in actions that can run here.
std::size_t runnableBuiltInActionCount();

}  // namespace kiv::ConductorActionAvailability
