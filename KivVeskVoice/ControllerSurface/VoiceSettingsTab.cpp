#include "KivVeskVoice/ControllerSurface/VoiceSettingsTab.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string_view rawValue(VoiceSettingsTab tab) {
  switch (tab) {
    case VoiceSettingsTab::general:
      return "general";
    case VoiceSettingsTab::ai:
      return "ai";
    case VoiceSettingsTab::dictionary:
      return "dictionary";
    case VoiceSettingsTab::conductor:
      return "conductor";
    case VoiceSettingsTab::privacy:
      return "privacy";
  }
  return "general";
}

std::optional<VoiceSettingsTab> voiceSettingsTabFromRaw(std::string_view raw) {
  for (auto tab : VoiceSettingsTabs::allCases) {
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

std::string title(VoiceSettingsTab tab) {
  switch (tab) {
    case VoiceSettingsTab::general:
      return VoiceL10n::format("General");
    case VoiceSettingsTab::ai:
      return VoiceL10n::format("Local AI");
    case VoiceSettingsTab::dictionary:
      return VoiceL10n::format("Dictionary");
    case VoiceSettingsTab::conductor:
      return VoiceL10n::format("Conductor");
    case VoiceSettingsTab::privacy:
      return VoiceL10n::format("Permissions & Privacy");
  }
  return {};
}

std::string_view systemImage(VoiceSettingsTab tab) {
  switch (tab) {
    case VoiceSettingsTab::general:
      return "gearshape";
    case VoiceSettingsTab::ai:
      return "sparkles";
    case VoiceSettingsTab::dictionary:
      return "text.book.closed";
    case VoiceSettingsTab::conductor:
      return "wand.and.stars";
    case VoiceSettingsTab::privacy:
      return "lock.shield";
  }
  return "gearshape";
}

VoiceSettingsTab voiceSettingsTabSelection(const std::optional<std::string>& stored) {
  if (!stored) return VoiceSettingsTab::general;
  return voiceSettingsTabFromRaw(*stored).value_or(VoiceSettingsTab::general);
}

}  // namespace kiv
