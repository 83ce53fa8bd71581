#include "KivVeskVoice/Speech/VoiceInputLanguageMode.h"

#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>

namespace kiv {

std::string_view rawValue(VoiceInputLanguageMode mode) {
  switch (mode) {
    case VoiceInputLanguageMode::fixed: return "fixed";
    case VoiceInputLanguageMode::automatic: return "automatic";
    case VoiceInputLanguageMode::preferred: return "preferred";
  }
  return "fixed";
}

std::optional<VoiceInputLanguageMode> voiceInputLanguageModeFromRaw(std::string_view raw) {
  for (auto mode : VoiceInputLanguageModes::allCases)
    if (rawValue(mode) == raw) return mode;
  return std::nullopt;
}

std::string title(VoiceInputLanguageMode mode) {
  switch (mode) {
    case VoiceInputLanguageMode::fixed: return VoiceL10n::lookup("Fixed language");
    case VoiceInputLanguageMode::automatic: return VoiceL10n::lookup("Automatic language detection");
    case VoiceInputLanguageMode::preferred: return VoiceL10n::lookup("Prefer my languages");
  }
  return {};
}

std::vector<std::string> VoiceInputLanguageModes::sanitizedPreferences(std::span<const std::string> localeIdentifiers) {
  std::vector<std::string> result;
  for (const std::string& identifier : localeIdentifiers) {
    if (result.size() == maximumPreferences) break;
    auto found = VoiceLocaleOption::option(identifier);
    if (!found) continue;
    if (std::find(result.begin(), result.end(), found->id) == result.end()) result.push_back(found->id);
  }
  return result;
}

}  // namespace kiv
