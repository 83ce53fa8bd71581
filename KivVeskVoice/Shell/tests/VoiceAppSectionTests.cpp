#include "KivVeskVoice/Shell/VoiceAppSection.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using AS = VoiceAppSection;
namespace Sections = VoiceAppSections;

TEST(VoiceAppSection, RawValuesTitlesAndSymbolsInDeclarationOrder) {
  struct Row {
    AS section;
    std::string raw;
    std::string title;
    std::string symbol;
  };
  const std::vector<Row> rows = {
      {AS::overview, "overview", "Overview", "waveform.badge.mic"},
      {AS::dictation, "dictation", "Dictation", "mic.fill"},
      {AS::conductor, "conductor", "Conductor", "wand.and.stars"},
      {AS::conversation, "conversation", "AI Chat", "bubble.left.and.bubble.right"},
      {AS::localAI, "localAI", "Local AI", "sparkles"},
      {AS::dictionary, "dictionary", "Dictionary", "text.book.closed"},
      {AS::privacy, "privacy", "Permissions & Privacy", "lock.shield.fill"},
      {AS::settings, "settings", "Settings", "gearshape"},
  };
  ASSERT_EQ(Sections::allCases.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].raw);
    EXPECT_EQ(Sections::allCases[i], rows[i].section);
    EXPECT_EQ(rawValue(rows[i].section), rows[i].raw);
    EXPECT_EQ(voiceAppSectionFromRaw(rows[i].raw), rows[i].section);
    EXPECT_EQ(Sections::title(rows[i].section), rows[i].title);
    EXPECT_EQ(Sections::systemImage(rows[i].section), rows[i].symbol);
    EXPECT_EQ(Sections::sidebarIdentifier(rows[i].section), "voice.sidebar." + rows[i].raw);
  }
}

TEST(VoiceAppSection, OnlyTheExactRawValueNamesASectionAndAnythingElseReadsAsTheOverview) {
  for (std::string text : {"", "Overview", "OVERVIEW", "localai", " dictation", "dictation ", "AI Chat", "settings\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(voiceAppSectionFromRaw(text), std::nullopt);
    EXPECT_EQ(Sections::selection(text), AS::overview);
  }
  EXPECT_EQ(Sections::selection("privacy"), AS::privacy);
  EXPECT_EQ(Sections::selection("conversation"), AS::conversation);
  // What the sidebar writes: the raw value, and the overview for no selection.
  EXPECT_EQ(Sections::storedRaw(AS::privacy), "privacy");
  EXPECT_EQ(Sections::storedRaw(AS::conversation), "conversation");
  EXPECT_EQ(Sections::storedRaw(std::nullopt), "overview");
  EXPECT_EQ(Sections::storageKey, "voice.main.selectedSection");
  EXPECT_EQ(Sections::defaultRaw, "overview");
}

TEST(VoiceAppSection, SidebarGroupsHoldEverySectionOnceWithSettingsLastAndHeaderless) {
  const auto& groups = Sections::sidebarGroups();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].header, "KivVoice");
  EXPECT_EQ(groups[0].sections, (std::vector<AS>{AS::overview, AS::dictation, AS::conductor, AS::conversation}));
  EXPECT_EQ(groups[1].header, "Personal");
  EXPECT_EQ(groups[1].sections, (std::vector<AS>{AS::localAI, AS::dictionary}));
  EXPECT_EQ(groups[2].header, "Support");
  EXPECT_EQ(groups[2].sections, (std::vector<AS>{AS::privacy}));
  EXPECT_EQ(groups[3].header, std::nullopt);
  EXPECT_EQ(groups[3].sections, (std::vector<AS>{AS::settings}));
  std::multiset<AS> seen;
  for (const auto& g : groups) seen.insert(g.sections.begin(), g.sections.end());
  for (auto s : Sections::allCases) EXPECT_EQ(seen.count(s), 1u);
  EXPECT_EQ(Sections::sidebarMinimumWidth, 180);
  EXPECT_EQ(Sections::sidebarIdealWidth, 205);
  EXPECT_EQ(Sections::sidebarMaximumWidth, 250);
}

}  // namespace
}  // namespace kiv
