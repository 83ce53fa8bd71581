#include "KivVeskVoice/Shell/VoiceAppSection.h"

#include "textcore/RawValueCoding.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {
struct SectionRow {
  VoiceAppSection section;
  std::string_view raw;
  std::string_view title;  // English
  std::string_view symbol;
};

constexpr std::array<SectionRow, 8> rows = {{
    {VoiceAppSection::overview, "overview", "Overview", "waveform.badge.mic"},
    {VoiceAppSection::dictation, "dictation", "Dictation", "mic.fill"},
    {VoiceAppSection::conductor, "conductor", "Conductor", "wand.and.stars"},
    {VoiceAppSection::conversation, "conversation", "AI Chat", "bubble.left.and.bubble.right"},
    {VoiceAppSection::localAI, "localAI", "Local AI", "sparkles"},
    {VoiceAppSection::dictionary, "dictionary", "Dictionary", "text.book.closed"},
    {VoiceAppSection::privacy, "privacy", "Permissions & Privacy", "lock.shield.fill"},
    {VoiceAppSection::settings, "settings", "Settings", "gearshape"},
}};

const SectionRow& row(VoiceAppSection section) { return rows[static_cast<std::size_t>(section)]; }
}  // namespace

std::string_view rawValue(VoiceAppSection section) { return row(section).raw; }

std::optional<VoiceAppSection> voiceAppSectionFromRaw(std::string_view raw) {
  return caseWithRawValue(VoiceAppSections::allCases, raw);
}

namespace VoiceAppSections {

std::string title(VoiceAppSection section) { return VoiceL10n::format(row(section).title); }

std::string_view systemImage(VoiceAppSection section) { return row(section).symbol; }

std::string sidebarIdentifier(VoiceAppSection section) { return "voice.sidebar." + std::string(rawValue(section)); }

const std::vector<SidebarGroup>& sidebarGroups() {
  using S = VoiceAppSection;
  static const std::vector<SidebarGroup> groups = {
      {"KivVoice", {S::overview, S::dictation, S::conductor, S::conversation}},
      {"Personal", {S::localAI, S::dictionary}},
      {"Support", {S::privacy}},
      {std::nullopt, {S::settings}},
  };
  return groups;
}

VoiceAppSection selection(std::string_view storedRaw) {
  return voiceAppSectionFromRaw(storedRaw).value_or(VoiceAppSection::overview);
}

std::string storedRaw(std::optional<VoiceAppSection> section) {
  return std::string(rawValue(section.value_or(VoiceAppSection::overview)));
}

}  // namespace VoiceAppSections

}  // namespace kiv
