#include "KivVeskVoice/Shell/VoiceModelGuide.h"

#include "textcore/VoiceL10n.h"

#include <algorithm>

namespace kiv {

VoiceModelGuide VoiceModelGuide::make(bool isOnboarding) {
  VoiceModelGuide g;
  auto detail = [&](std::string_view english) -> std::optional<std::string> {
    if (isOnboarding) return std::nullopt;
    return VoiceL10n::format(english);
  };
  if (!isOnboarding) g.heading = VoiceL10n::format("Two jobs. Two kinds of AI.");
  g.roles = {
      {VoiceL10n::format("1. Voice \u2192 text"), VoiceL10n::format("Whisper / Parakeet"),
       detail("Choose one speech engine. It listens to your voice and produces text. Gemma does not replace this step."),
       "waveform"},
      {VoiceL10n::format("2. Text \u2192 polished writing"), "Gemma 4 \u00B7 " + VoiceL10n::format("Optional"),
       detail("An optional second model for rewriting and translation. You can dictate without downloading it."),
       "text.badge.star"},
  };
  g.hint = VoiceL10n::format(
      "Not sure? Start with Whisper / Apple and the recommended Whisper model below. You can change it later.");
  g.hintSymbol = "lightbulb";
  return g;
}

VoiceBrandMarkRect brandMarkIconRect(double size, double iconWidth, double iconHeight) {
  if (size <= 0 || iconWidth <= 0 || iconHeight <= 0) return {};
  const double scale = std::min(size / iconWidth, size / iconHeight);
  const double w = iconWidth * scale;
  const double h = iconHeight * scale;
  return {(size - w) / 2, (size - h) / 2, w, h};
}

}  // namespace kiv
