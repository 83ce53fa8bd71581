#include "KivVeskVoice/ConductorExecutor/ConductorCatalogSnapshotValidator.h"

namespace kiv::ConductorCatalogSnapshotValidator {

bool containsUniqueExactDefinition(const ConductorActionDefinition& definition,
                                   std::span<const ConductorActionDefinition> snapshot) {
  const ConductorActionDefinition* found = uniqueDefinition(snapshot, definition.id());
  return found != nullptr && *found == definition;
}

}  // namespace kiv::ConductorCatalogSnapshotValidator
