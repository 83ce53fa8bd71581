#include "KivVeskVoice/Settings/VoiceSettingsViewModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv {
namespace {

TEST(VoiceSettingsTabSelection, OnlyAnExactRawValueSelectsItsTab) {
  struct Row {
    std::optional<std::string> stored;
    VoiceSettingsTab tab;
  };
  const std::vector<Row> rows = {
      {std::nullopt, VoiceSettingsTab::general},
      {"", VoiceSettingsTab::general},
      {"general", VoiceSettingsTab::general},
      {"ai", VoiceSettingsTab::ai},
      {"dictionary", VoiceSettingsTab::dictionary},
      {"conductor", VoiceSettingsTab::conductor},
      {"privacy", VoiceSettingsTab::privacy},
      {"Privacy", VoiceSettingsTab::general},
      {"PRIVACY", VoiceSettingsTab::general},
      {"Dictionary", VoiceSettingsTab::general},
      {" ai", VoiceSettingsTab::general},
      {"privacy\n", VoiceSettingsTab::general},
      {"models", VoiceSettingsTab::general},  // an older word
      {"Local AI", VoiceSettingsTab::general},  // a title is no raw value
  };
  for (const auto& row : rows) {
    EXPECT_EQ(voiceSettingsTabSelection(row.stored), row.tab) << row.stored.value_or("<absent>");
  }
}

TEST(VoiceSettingsTabSelection, EveryTabHasTheSymbolOfTheTrayMenu) {
  const std::vector<std::string> symbols = {"gearshape", "sparkles", "text.book.closed", "wand.and.stars",
                                            "lock.shield"};
  for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(systemImage(VoiceSettingsTabs::allCases[i]), symbols[i]);
}

TEST(VoiceSettingsViewModel, TheWindowIsFixedAndTheInlinePageFills) {
  EXPECT_EQ(VoiceSettingsViewModel::frame(VoiceSettingsPresentation::window),
            (VoiceSettingsFrame{true, 660, 620, "KivVoice Settings", "voice.settings.window.root"}));
  EXPECT_EQ(VoiceSettingsViewModel::frame(VoiceSettingsPresentation::inlined),
            (VoiceSettingsFrame{false, 0, 0, "KivVoice Settings", "voice.settings.inline.root"}));
}

TEST(VoiceSettingsViewModel, BusyLocksGeneralAndTellsConductorButNeverLocksPrivacy) {
  EXPECT_EQ(VoiceSettingsViewModel::locks(true), (VoiceSettingsLocks{true, true, false}));
  EXPECT_EQ(VoiceSettingsViewModel::locks(false), (VoiceSettingsLocks{false, false, false}));
}

}  // namespace
}  // namespace kiv
