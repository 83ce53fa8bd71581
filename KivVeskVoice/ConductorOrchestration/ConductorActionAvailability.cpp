#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"

#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"

#include <algorithm>

namespace kiv::ConductorActionAvailability {

bool runsOnThisDesktop(const ConductorActionDefinition& action) {
  return action.kind().kindCase() != ConductorActionKind::Case::openApplication;
}

std::size_t runnableBuiltInActionCount() {
  const auto& actions = ConductorActionCatalog::builtInActions();
  return static_cast<std::size_t>(std::count_if(actions.begin(), actions.end(), runsOnThisDesktop));
}

}  // namespace kiv::ConductorActionAvailability
