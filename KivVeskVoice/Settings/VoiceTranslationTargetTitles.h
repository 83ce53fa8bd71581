#pragma once
// The display title of a translation target, shared by every picker that offers one (its
// identity in a list is `id`, beside the enumeration).
#include "textcore/VoiceTranslationTarget.h"

#include <string>

namespace kiv {

// Localized; "none" reads "Off".
std::string localizedTitle(VoiceTranslationTarget target);

}  // namespace kiv
