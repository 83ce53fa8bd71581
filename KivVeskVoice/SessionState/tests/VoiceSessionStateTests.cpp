#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"
#include "KivVeskVoice/SessionState/VoicePermissionState.h"
#include "KivVeskVoice/SessionState/VoiceSessionState.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

using S = VoiceSessionState;

TEST(VoiceSessionStateTest, EqualityComparesCasesAndFailureTexts) {
  const std::vector<S> distinct = {S::failed("A"), S::failed("B"), S::failed(""), S::Idle{},      S::Listening{},
                                   S::Processing{}, S::Ready{},    S::Inserted{},  S::SubmittedUnconfirmed{}};
  for (std::size_t i = 0; i < distinct.size(); ++i)
    for (std::size_t j = 0; j < distinct.size(); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " " << j;
  EXPECT_EQ(S::failed("A"), S::failed("A"));
  EXPECT_EQ(S(), S::Idle{});
  EXPECT_EQ(S::failed("A").failureMessage(), "A");
  EXPECT_EQ(S(S::Ready{}).failureMessage(), "");
  EXPECT_TRUE(S::failed("x").is(S::Case::failed));
  EXPECT_EQ(S(S::SubmittedUnconfirmed{}).kindCase(), S::Case::submittedUnconfirmed);
}

TEST(VoiceSessionStateTest, TitlesAreEnglishKeysAndLeaveTheFailureTextOut) {
  const std::vector<std::pair<S, const char*>> cases = {
      {S::failed("Microphone busy"), "Error"},
      {S::failed(""), "Error"},
      {S::Idle{}, "Ready"},
      {S::Listening{}, "Listening\u2026"},
      {S::Processing{}, "Processing\u2026"},
      {S::Ready{}, "Dictation complete"},
      {S::Inserted{}, "Inserted"},
      {S::SubmittedUnconfirmed{}, "Insertion submitted \u2014 verify the field"},
  };
  for (const auto& [state, title] : cases) EXPECT_EQ(state.title(), title);

  VoiceL10n::setTable({{"Error", "Fehler"}, {"Listening\u2026", "Zuhören\u2026"}});
  EXPECT_EQ(S::failed("x").title(), "Fehler");
  EXPECT_EQ(S(S::Listening{}).title(), "Zuhören\u2026");
  EXPECT_EQ(S(S::Inserted{}).title(), "Inserted");
  VoiceL10n::setTable({});
}

TEST(VoiceInteractionModeTest, RawValuesAreExactAndListedInOrder) {
  EXPECT_EQ(VoiceInteractionModes::allCases,
            (std::array{VoiceInteractionMode::dictation, VoiceInteractionMode::conductor}));
  EXPECT_EQ(rawValue(VoiceInteractionMode::dictation), "dictation");
  EXPECT_EQ(voiceInteractionModeFromRaw("conductor"), VoiceInteractionMode::conductor);
  for (const char* refused : {"Dictation", "", "conductor ", "CONDUCTOR"})
    EXPECT_EQ(voiceInteractionModeFromRaw(refused), std::nullopt) << refused;
}

}  // namespace
}  // namespace kiv
