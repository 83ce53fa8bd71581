#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"

#include "textcore/VoiceL10n.h"

#include <algorithm>

namespace kiv::ConductorKeyChoices {

bool contains(std::string_view keysym) {
  return std::any_of(all.begin(), all.end(), [&](const auto& choice) { return choice.keysym == keysym; });
}

std::string displayName(std::string_view keysym) {
  for (const auto& [name, title] : all)
    if (name == keysym) return VoiceL10n::format(title);
  return std::string(keysym);
}

}  // namespace kiv::ConductorKeyChoices
