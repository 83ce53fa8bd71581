#pragma once
// The short title of an action's outcome, as the receipt, the Conductor card and the session
// title show it.
#include "conductorcore/ConductorActionReceipt.h"

#include <string>

namespace kiv {

std::string localizedTitle(ConductorActionOutcome outcome);

}  // namespace kiv
