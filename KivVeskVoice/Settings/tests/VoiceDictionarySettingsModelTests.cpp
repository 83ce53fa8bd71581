#include "KivVeskVoice/Settings/VoiceDictionarySettingsModel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using M = VoiceDictionarySettingsModel;

TEST(VoiceDictionarySettingsModel, TheThreeCards) {
  auto m = M::make(false);
  EXPECT_EQ(m.title, "Vocabulary & style");
  EXPECT_EQ(m.subtitle,
            "Teach recognition your vocabulary, define exact replacements, and guide Polished formatting.");
  EXPECT_FALSE(m.lockBadge);
  EXPECT_EQ(m.cards[0],
            (M::Card{VoiceDictionaryText::recognitionTerms,
                     {"Recognition terms",
                      "Add one name or technical term per line. Up to 100 terms are supplied only to the active "
                      "request when on-device recognition is required.",
                      "waveform.badge.plus", "Recognition only", "KivVoice\nAirPods\nAVAudioEngine",
                      "Each term is bounded to 64 Unicode scalars; stored text is capped at 8,192.", 8192},
                     VoiceColor::cyan,
                     false}));
  EXPECT_EQ(m.cards[1],
            (M::Card{VoiceDictionaryText::replacementRules,
                     {"Replacement rules",
                      "Enter one explicit replacement per line using spoken => written. Only replacements you define "
                      "are applied.",
                      "arrow.left.arrow.right", "Explicit \u00B7 deterministic",
                      "kiv voice => KivVoice\near pods => AirPods",
                      "Use => between each spoken and written form. Stored text is capped at 8,192 Unicode scalars.",
                      8192},
                     VoiceColor::purple,
                     false}));
  EXPECT_EQ(m.cards[2],
            (M::Card{VoiceDictionaryText::customInstructions,
                     {"Custom instructions",
                      "Formatting and style guidance is used only by Polished with Apple\u2019s on-device language "
                      "model. Meaning-changing output is rejected by Meaning Lock.",
                      "text.badge.star", "Polished \u00B7 on-device",
                      "Use concise business Japanese.\nKeep headings short and product names unchanged.",
                      "Instructions are bounded to 2,000 Unicode scalars and cannot override Meaning Lock.", 2000},
                     VoiceColor::indigo,
                     false}));
}

TEST(VoiceDictionarySettingsModel, BusyLocksEveryEditorAndShowsTheBadge) {
  auto m = M::make(true);
  ASSERT_TRUE(m.lockBadge);
  EXPECT_EQ(*m.lockBadge, (M::LockBadge{"Editing locked while dictating", "lock.fill",
                                        "Dictionary editing is unavailable while dictation is active."}));
  for (const auto& card : m.cards) EXPECT_TRUE(card.isDisabled);
}

}  // namespace
}  // namespace kiv
