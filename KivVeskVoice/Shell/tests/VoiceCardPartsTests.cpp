#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/VoiceImpactCardModel.h"
#include "KivVeskVoice/Shell/VoiceModelGuide.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(VoiceCardParts, ACardHasAHeaderOnlyWithBothATitleAndASymbol) {
  using T = std::optional<std::string>;
  EXPECT_EQ(voiceCardHeader(T("Dictation"), T("mic.fill")), (VoiceCardHeader{"Dictation", "mic.fill"}));
  EXPECT_EQ(voiceCardHeader(T("Dictation"), std::nullopt), std::nullopt);
  EXPECT_EQ(voiceCardHeader(std::nullopt, T("mic.fill")), std::nullopt);
  EXPECT_EQ(voiceCardHeader(std::nullopt, std::nullopt), std::nullopt);
  // An empty title is still a title.
  EXPECT_EQ(voiceCardHeader(T(""), T("mic.fill")), (VoiceCardHeader{"", "mic.fill"}));
}

TEST(VoiceCardParts, PermissionRowIsAButtonUntilAuthorized) {
  using P = VoicePermissionState;
  EXPECT_EQ(permissionRowAppearance(P::authorized), (PermissionRowAppearance{"checkmark.circle.fill", VoiceColor::green, false}));
  EXPECT_EQ(permissionRowAppearance(P::denied), (PermissionRowAppearance{"circle.dashed", VoiceColor::orange, true}));
  EXPECT_EQ(permissionRowAppearance(P::notDetermined), permissionRowAppearance(P::denied));
}

TEST(VoiceCardParts, ShortcutTileLook) {
  VoiceShortcutControlValues v;
  v.isReady = true;
  EXPECT_EQ(shortcutControlAppearance(v), (VoiceShortcutControlAppearance{"checkmark.circle.fill", VoiceColor::green,
                                                                          VoiceColor::accent, VoiceColor::primary, 0.06}));
  // Active and disabled at once: a red tint and border; the button's state is the widget's.
  v.isReady = false;
  v.isActive = true;
  v.isDisabled = true;
  EXPECT_EQ(shortcutControlAppearance(v),
            (VoiceShortcutControlAppearance{"exclamationmark.triangle.fill", VoiceColor::orange, VoiceColor::red,
                                            VoiceColor::red, 0.35}));
}

TEST(VoiceModelGuide, FullAndCompactForms) {
  const auto full = VoiceModelGuide::make(false);
  EXPECT_EQ(full.heading, "Two jobs. Two kinds of AI.");
  ASSERT_EQ(full.roles.size(), 2u);
  EXPECT_EQ(full.roles[0], (VoiceModelGuide::Role{"1. Voice \u2192 text", "Whisper / Parakeet",
                                                  "Choose one speech engine. It listens to your voice and produces "
                                                  "text. Gemma does not replace this step.",
                                                  "waveform"}));
  EXPECT_EQ(full.roles[1], (VoiceModelGuide::Role{"2. Text \u2192 polished writing", "Gemma 4 \u00B7 Optional",
                                                  "An optional second model for rewriting and translation. You can "
                                                  "dictate without downloading it.",
                                                  "text.badge.star"}));
  EXPECT_EQ(full.hint,
            "Not sure? Start with Whisper / Apple and the recommended Whisper model below. You can change it later.");
  EXPECT_EQ(full.hintSymbol, "lightbulb");

  const auto compact = VoiceModelGuide::make(true);
  EXPECT_EQ(compact.heading, std::nullopt);
  ASSERT_EQ(compact.roles.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(compact.roles[i].title, full.roles[i].title);
    EXPECT_EQ(compact.roles[i].models, full.roles[i].models);
    EXPECT_EQ(compact.roles[i].icon, full.roles[i].icon);
    EXPECT_EQ(compact.roles[i].detail, std::nullopt);
  }
  EXPECT_EQ(compact.hint, full.hint);
  EXPECT_EQ(VoiceModelGuide::accessibilityIdentifier, "voice.models.roles");
}

TEST(VoiceModelGuide, BrandMarkLetterboxesANonSquareIconInItsSquare) {
  EXPECT_EQ(brandMarkIconRect(34, 1024, 1024), (VoiceBrandMarkRect{0, 0, 34, 34}));
  EXPECT_EQ(brandMarkIconRect(34, 16, 16), (VoiceBrandMarkRect{0, 0, 34, 34}));
  EXPECT_EQ(brandMarkIconRect(76, 200, 100), (VoiceBrandMarkRect{0, 19, 76, 38}));
  EXPECT_EQ(brandMarkIconRect(76, 100, 200), (VoiceBrandMarkRect{19, 0, 38, 76}));
  EXPECT_EQ(brandMarkIconRect(34, 0, 10), VoiceBrandMarkRect{});
}

TEST(VoiceImpactCardModel, TilesAndNotesFromTheTotals) {
  const auto fresh = VoiceImpactCardModel::make(VoiceUsageSnapshot{}, "en_US");
  EXPECT_EQ(fresh.title, "Voice impact");
  EXPECT_EQ(fresh.systemImage, "chart.line.uptrend.xyaxis");
  EXPECT_EQ(fresh.tiles[0], (VoiceImpactMetric{"Words dictated", "0", "text.word.spacing", VoiceColor::cyan}));
  EXPECT_EQ(fresh.tiles[1],
            (VoiceImpactMetric{"Estimated time saved", "\u2014", "clock.arrow.circlepath", VoiceColor::purple}));
  EXPECT_EQ(fresh.tiles[0].accessibilityLabel(), "Words dictated: 0");
  EXPECT_EQ(fresh.storageSymbol, "lock.shield");
  EXPECT_NE(fresh.estimateNote.find("50 words/min"), std::string::npos);

  VoiceUsageSnapshot used{1, 3, 12345, 60000, 7500, 0};
  const auto m = VoiceImpactCardModel::make(used, "en_US");
  EXPECT_EQ(m.tiles[0].accessibilityLabel(), "Words dictated: 12,345");
  EXPECT_EQ(m.tiles[1].accessibilityLabel(), "Estimated time saved: 2h 5m");
}

}  // namespace
}  // namespace kiv
