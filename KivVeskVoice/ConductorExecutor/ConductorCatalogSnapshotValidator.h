#pragma once
// The plan's action must still be exactly the catalog's: one definition with its identifier,
// equal in every field.
#include "conductorcore/ConductorActionDefinition.h"

#include <span>

namespace kiv::ConductorCatalogSnapshotValidator {

// True only when the snapshot holds exactly one definition with this identifier and it equals
// `definition` in every field (aliases in the same order, the kind with its payload).
bool containsUniqueExactDefinition(const ConductorActionDefinition& definition,
                                   std::span<const ConductorActionDefinition> snapshot);

}  // namespace kiv::ConductorCatalogSnapshotValidator
