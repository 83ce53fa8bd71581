#include "KivVeskVoice/SharedViews/VoiceFidelityTitles.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string localizedTitle(VoiceFidelityMode mode) {
  switch (mode) {
    case VoiceFidelityMode::raw:
      return VoiceL10n::format("Raw");
    case VoiceFidelityMode::clean:
      return VoiceL10n::format("Fast");
    case VoiceFidelityMode::polished:
      return VoiceL10n::format("Polished");
  }
  return {};
}

std::string localizedDescription(VoiceFidelityMode mode) {
  switch (mode) {
    case VoiceFidelityMode::raw:
      return VoiceL10n::format("Insert the recognized words as-is, except for explicit replacement rules you created.");
    case VoiceFidelityMode::clean:
      return VoiceL10n::format(
          "Remove conservative fillers, normalize punctuation, and repair a small audited set of common Japanese "
          "recognition errors without AI.");
    case VoiceFidelityMode::polished:
      return VoiceL10n::format(
          "Use the available on-device language model with your formatting instructions, verify the result with "
          "Meaning Lock, then insert automatically.");
  }
  return {};
}

}  // namespace kiv
