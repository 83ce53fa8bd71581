#include "KivVeskVoice/Settings/VoiceFidelityTitles.h"
#include "KivVeskVoice/Settings/VoiceSettingsTab.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

TEST(VoiceSettingsTab, CasesRawValuesAndTitlesInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"general", "General"},       {"ai", "Local AI"},  {"dictionary", "Dictionary"},
      {"conductor", "Conductor"}, {"privacy", "Permissions & Privacy"}};
  ASSERT_EQ(VoiceSettingsTabs::allCases.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    auto tab = VoiceSettingsTabs::allCases[i];
    EXPECT_EQ(rawValue(tab), expected[i].first);
    EXPECT_EQ(title(tab), expected[i].second);
    EXPECT_EQ(voiceSettingsTabFromRaw(expected[i].first), tab);
  }
  // Parsing is exact.
  for (auto text : {"", "General", "privacy ", "lock.shield"}) EXPECT_FALSE(voiceSettingsTabFromRaw(text)) << text;
  EXPECT_EQ(VoiceSettingsTabs::selectedTabKey, "voice.settings.selectedTab.v1");
  EXPECT_EQ(VoiceSettingsTabs::selectedTabDefault, "general");
}

TEST(VoiceFidelityTitles, TitleAndDescriptionOfEveryMode) {
  struct Row {
    VoiceFidelityMode mode;
    std::string title;
    std::string description;
  };
  const std::vector<Row> rows = {
      {VoiceFidelityMode::raw, "Raw",
       "Insert the recognized words as-is, except for explicit replacement rules you created."},
      {VoiceFidelityMode::clean, "Fast",
       "Remove conservative fillers, normalize punctuation, and repair a small audited set of common Japanese "
       "recognition errors without AI."},
      {VoiceFidelityMode::polished, "Polished",
       "Use the available on-device language model with your formatting instructions, verify the result with "
       "Meaning Lock, then insert automatically."},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(localizedTitle(r.mode), r.title);
    EXPECT_EQ(localizedDescription(r.mode), r.description);
  }
}

}  // namespace
}  // namespace kiv
