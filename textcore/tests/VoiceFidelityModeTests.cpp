#include "textcore/VoiceCleanupResult.h"
#include "textcore/VoiceFidelityMode.h"
#include "textcore/VoiceFinalizationPolicy.h"
#include "textcore/VoiceLanguage.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(VoiceFidelityMode, RawValuesAreExactAndCoded) {
  const char* raws[] = {"raw", "clean", "polished"};
  for (std::size_t i = 0; i < VoiceFidelityModes::allCases.size(); ++i) {
    EXPECT_EQ(rawValue(VoiceFidelityModes::allCases[i]), raws[i]);
    EXPECT_EQ(Json(raws[i]).get<VoiceFidelityMode>(), VoiceFidelityModes::allCases[i]);
  }
  EXPECT_EQ(voiceFidelityModeFromRaw("polished"), VoiceFidelityMode::polished);
  EXPECT_EQ(voiceFidelityModeFromRaw("Polished"), std::nullopt);
  EXPECT_EQ(voiceFidelityModeFromRaw(""), std::nullopt);
  EXPECT_THROW(Json("POLISHED").get<VoiceFidelityMode>(), std::invalid_argument);
}

TEST(VoiceLanguage, RawValuesAreExactAndCoded) {
  const char* raws[] = {"automatic", "english", "japanese", "other"};
  for (std::size_t i = 0; i < VoiceLanguages::allCases.size(); ++i) {
    EXPECT_EQ(rawValue(VoiceLanguages::allCases[i]), raws[i]);
    EXPECT_EQ(voiceLanguageFromRaw(raws[i]), VoiceLanguages::allCases[i]);
  }
  EXPECT_EQ(Json(VoiceLanguage::japanese).dump(), "\"japanese\"");
  EXPECT_EQ(Json::parse("\"japanese\"").get<VoiceLanguage>(), VoiceLanguage::japanese);
  EXPECT_THROW(Json("ja").get<VoiceLanguage>(), std::invalid_argument);
  EXPECT_THROW(Json(nullptr).get<VoiceLanguage>(), std::invalid_argument);
}

TEST(VoiceFinalizationPolicy, PlansFollowModeAndTranslation) {
  using P = VoiceFinalizationPlan;
  struct Case {
    VoiceFidelityMode mode;
    bool translation;
    P plan;
  };
  const Case cases[] = {
      {VoiceFidelityMode::raw, false, P::immediateDeterministic},
      {VoiceFidelityMode::clean, false, P::immediateDeterministic},
      {VoiceFidelityMode::polished, false, P::awaitPolish},
      {VoiceFidelityMode::raw, true, P::awaitTranslation},
      {VoiceFidelityMode::clean, true, P::awaitTranslation},
      {VoiceFidelityMode::polished, true, P::awaitPolishAndTranslation},
  };
  for (const auto& c : cases) {
    const P plan = VoiceFinalizationPolicy::plan(c.mode, c.translation);
    EXPECT_EQ(plan, c.plan) << rawValue(c.mode) << " " << c.translation;
    EXPECT_EQ(waitsForGenerativeModel(plan), plan != P::immediateDeterministic);
    EXPECT_EQ(voiceFinalizationPlanFromRaw(rawValue(plan)), plan);
  }
  EXPECT_EQ(voiceFinalizationPlanFromRaw("awaitPolishAndTranslation"), P::awaitPolishAndTranslation);
  EXPECT_EQ(voiceFinalizationPlanFromRaw("awaitpolish"), std::nullopt);
}

TEST(VoiceCleanupResult, EqualityComparesEveryFieldAndTextsCanonically) {
  const VoiceCleanupResult base{"caf\u00E9", VoiceFidelityMode::clean, VoiceLanguage::english, false, 1};
  VoiceCleanupResult decomposed = base;
  decomposed.text = "cafe\u0301";
  EXPECT_EQ(base, decomposed);
  VoiceCleanupResult other = base;
  other.removedFillerCount = 2;
  EXPECT_NE(base, other);
  other = base;
  other.wasInputTruncated = true;
  EXPECT_NE(base, other);
  other = base;
  other.text = "cafe";
  EXPECT_NE(base, other);
}

}  // namespace
}  // namespace kiv
