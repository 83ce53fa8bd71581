#pragma once
// The display texts of the fidelity modes, shared by every picker and menu that names one.
#include "textcore/VoiceFidelityMode.h"

#include <string>

namespace kiv {

// Localized.
std::string localizedTitle(VoiceFidelityMode mode);
std::string localizedDescription(VoiceFidelityMode mode);

}  // namespace kiv
