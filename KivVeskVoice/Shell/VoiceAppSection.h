#pragma once
// The main window's sections: their stored names, titles, sidebar symbols and groups. Each main
// window keeps the selected section as its raw value; a stored text that names no section
// reads as the overview, and the text itself stays as it was until the user selects a section.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class VoiceAppSection { overview, dictation, conductor, conversation, localAI, dictionary, privacy, settings };

std::string_view rawValue(VoiceAppSection section);
// Exactly one of the raw values, letter case included.
std::optional<VoiceAppSection> voiceAppSectionFromRaw(std::string_view raw);

namespace VoiceAppSections {

inline constexpr std::array<VoiceAppSection, 8> allCases = {
    VoiceAppSection::overview,     VoiceAppSection::dictation,  VoiceAppSection::conductor,
    VoiceAppSection::conversation, VoiceAppSection::localAI,    VoiceAppSection::dictionary,
    VoiceAppSection::privacy,      VoiceAppSection::settings};

// Where each main window keeps its selection, and the value it starts with.
inline constexpr std::string_view storageKey = "voice.main.selectedSection";
inline constexpr std::string_view defaultRaw = "overview";

// The sidebar column's width range, in device-independent pixels.
inline constexpr int sidebarMinimumWidth = 180;
inline constexpr int sidebarIdealWidth = 205;
inline constexpr int sidebarMaximumWidth = 250;

// The localized title: the sidebar row's text and the page's title.
std::string title(VoiceAppSection section);
std::string_view systemImage(VoiceAppSection section);
// "voice.sidebar." followed by the raw value.
std::string sidebarIdentifier(VoiceAppSection section);

struct SidebarGroup {
  // English, looked up when shown; none for the last group.
  std::optional<std::string_view> header;
  std::vector<VoiceAppSection> sections;
};
// The four groups in sidebar order; every section is in exactly one.
const std::vector<SidebarGroup>& sidebarGroups();

// The section a stored text selects: the overview when it names none.
VoiceAppSection selection(std::string_view storedRaw);
// What selecting a section stores; clearing the selection stores the overview.
std::string storedRaw(std::optional<VoiceAppSection> section);

}  // namespace VoiceAppSections

}  // namespace kiv
