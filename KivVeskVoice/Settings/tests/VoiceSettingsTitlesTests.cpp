#include "KivVeskVoice/ControllerSurface/VoiceSettingsTab.h"
#include "KivVeskVoice/Settings/VoiceTranslationTargetTitles.h"
#include "KivVeskVoice/SharedViews/VoiceFidelityTitles.h"
#include "textcore/VoiceL10n.h"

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
  ASSERT_EQ(VoiceFidelityModes::allCases.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Every picker lists the modes in this order.
    EXPECT_EQ(VoiceFidelityModes::allCases[i], rows[i].mode);
    EXPECT_EQ(localizedTitle(rows[i].mode), rows[i].title);
    EXPECT_EQ(localizedDescription(rows[i].mode), rows[i].description);
  }
  // Shown as "Fast", stored as "clean".
  EXPECT_EQ(rawValue(VoiceFidelityMode::clean), "clean");
}

TEST(VoiceTranslationTargetTitles, IdentifierAndTitleOfEveryTargetInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"none", "Off"},       {"ja-JP", "Japanese"}, {"en-US", "English"}, {"zh-CN", "Simplified Chinese"},
      {"ko-KR", "Korean"},   {"de-DE", "German"},   {"fr-FR", "French"},  {"es-ES", "Spanish"}};
  ASSERT_EQ(VoiceTranslationTargets::allCases.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    auto target = VoiceTranslationTargets::allCases[i];
    EXPECT_EQ(id(target), expected[i].first);
    EXPECT_EQ(localizedTitle(target), expected[i].second);
  }
}

TEST(VoiceTranslationTargetTitles, TitlesComeFromTheTableWithTheEnglishTextAsFallback) {
  VoiceL10n::setTable({{"Off", "Aus"}, {"Fast", "Schnell"}});
  EXPECT_EQ(localizedTitle(VoiceTranslationTarget::none), "Aus");
  EXPECT_EQ(localizedTitle(VoiceTranslationTarget::german), "German");
  EXPECT_EQ(localizedTitle(VoiceFidelityMode::clean), "Schnell");
  EXPECT_EQ(localizedTitle(VoiceFidelityMode::polished), "Polished");
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
