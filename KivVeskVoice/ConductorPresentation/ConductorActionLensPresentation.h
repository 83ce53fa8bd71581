#pragma once
// The title under which an action or a receipt is shown. Routines are named by their kind, not
// by the Shortcut name the catalog gives them as a title.
#include "conductorcore/ConductorActionDefinition.h"
#include "conductorcore/ConductorActionReceipt.h"

#include <string>

namespace kiv {

struct ConductorActionLensPresentation {
  ConductorActionLensPresentation() = delete;
  // Localized; a title the table lacks is shown unchanged.
  static std::string title(const ConductorActionDefinition& definition);
  // A receipt carries no kind: its identifier's prefix tells a routine, as the catalog names them.
  static std::string title(const ConductorActionReceipt& receipt);
};

}  // namespace kiv
