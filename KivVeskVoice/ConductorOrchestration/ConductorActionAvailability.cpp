#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"

#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"

#include <algorithm>

namespace kiv::ConductorActionAvailability {

using Case = ConductorActionKind::Case;

Availability of(const ConductorActionDefinition& action, const Workspace& workspace) {
  const auto& kind = action.kind();
  switch (kind.kindCase()) {
    case Case::openApplication: {
      const auto counterpart = workspace.applicationCounterpart(std::get<ConductorActionKind::OpenApplication>(kind.value).bundleIdentifier);
      if (counterpart) return {std::nullopt, counterpart->name};
      return {counterpart.error() == CounterpartRefusal::untrustedEntry ? Unavailability::untrustedCounterpart
                                                                        : Unavailability::noCounterpart,
              std::nullopt};
    }
    case Case::searchLocalFiles:
      if (!workspace.offersFileSearch()) return {Unavailability::noFileSearch, std::nullopt};
      return {};
    case Case::identifySong: return {Unavailability::noSongRecognition, std::nullopt};
    default: return {};
  }
}

bool runsOnThisDesktop(const ConductorActionDefinition& action, const Workspace& workspace) {
  return of(action, workspace).runs();
}

std::size_t runnableCount(std::span<const ConductorActionDefinition> catalog, const Workspace& workspace) {
  return static_cast<std::size_t>(
      std::count_if(catalog.begin(), catalog.end(), [&](const auto& action) { return runsOnThisDesktop(action, workspace); }));
}

std::size_t runnableBuiltInActionCount(const Workspace& workspace) {
  return runnableCount(ConductorActionCatalog::builtInActions(), workspace);
}

}  // namespace kiv::ConductorActionAvailability
