#pragma once
// The short title of an action's outcome, as the receipt, the Conductor card and the session
// title show it, and the text of an action's target as the views show it.
#include "conductorcore/ConductorActionReceipt.h"

#include <string>
#include <string_view>

namespace kiv {

std::string localizedTitle(ConductorActionOutcome outcome);

// An action's target as the views show it: the catalog's own text, looked up, so that a
// desktop where it is false ("Shortcuts" for the user's own commands) can name the real one.
// The plan and the receipt keep the catalog's text.
std::string localizedTarget(std::string_view target);

}  // namespace kiv
