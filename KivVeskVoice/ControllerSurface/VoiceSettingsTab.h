#pragma once
// The settings window's tabs. The selected one is shared through the preferences by its raw
// value, so the main window and the menu-bar panel choose the tab the settings window shows.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

enum class VoiceSettingsTab { general, ai, dictionary, conductor, privacy };

namespace VoiceSettingsTabs {
inline constexpr std::array<VoiceSettingsTab, 5> allCases = {VoiceSettingsTab::general, VoiceSettingsTab::ai,
                                                              VoiceSettingsTab::dictionary, VoiceSettingsTab::conductor,
                                                              VoiceSettingsTab::privacy};
// Where the selected tab is stored, and its value when nothing is.
inline constexpr std::string_view selectedTabKey = "voice.settings.selectedTab.v1";
inline constexpr std::string_view selectedTabDefault = "general";
}  // namespace VoiceSettingsTabs

// The case name; also the tab's identifier.
std::string_view rawValue(VoiceSettingsTab tab);
// Exact, case-sensitive.
std::optional<VoiceSettingsTab> voiceSettingsTabFromRaw(std::string_view raw);
// Localized.
std::string title(VoiceSettingsTab tab);
// The tab's symbol, the same wherever the tab is offered.
std::string_view systemImage(VoiceSettingsTab tab);
// The tab a stored preference selects: only an exact raw value names its tab; anything else
// (absent, empty, another letter case, an old word) reads as general. The stored text itself
// is left as it is.
VoiceSettingsTab voiceSettingsTabSelection(const std::optional<std::string>& stored);

}  // namespace kiv
