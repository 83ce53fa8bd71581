// The language-model steps of a dictation on the manual executor: the rewrite under the Meaning
// Lock, the translation, their time-outs on virtual time, late answers, and what they report
// about the local model's runtime.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/tests/LogRecorder.h"

#include <gmock/gmock.h>

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;
using Peer = VoiceAppModelTestPeer;
using Decision = VoiceMeaningLockAIDecision;
using Rewrite = VoicePolishing::Rewrite;

const std::filesystem::path kModelStepsGemmaFile = "/models/gemma-4.gguf";
const std::string kInput = "hi team see https://example.com/a at 5 pm";

class ModelStepsTest : public SessionTestbed {
 protected:
  // A fresh controller for one row of a table, with or without a usable local model file.
  std::unique_ptr<VoiceAppModel> ready(bool localModel) {
    seenMessages.clear();
    gemma.url.reset();
    auto m = ready();
    if (localModel) useLocalModel(*m);
    return m;
  }
  std::unique_ptr<VoiceAppModel> ready() {
    auto m = makeReady();
    seen = m->changed.connect([this, raw = m.get()] {
      if (seenMessages.empty() || seenMessages.back() != raw->detailMessage()) seenMessages.push_back(raw->detailMessage());
    });
    return m;
  }
  // A local model file that the runtime may use.
  void useLocalModel(VoiceAppModel& m, GemmaRuntimeState state = GemmaRuntimeState::Active{}) {
    gemma.url = kModelStepsGemmaFile;
    Peer(m).gemmaRuntimeState() = std::move(state);
  }
  static Peer::PolishHandOff polishOf(std::string text, std::string locale = "en-US",
                                      VoiceTranslationTarget target = VoiceTranslationTarget::none) {
    return Peer::PolishHandOff{std::move(text), std::move(locale), "", 2, 1, true, target};
  }
  // What the last finalization was given.
  static std::optional<Peer::FinalizeHandOff> finalized(VoiceAppModel& m) {
    Peer peer(m);
    if (peer.handOffs().empty()) return std::nullopt;
    if (auto* f = std::get_if<Peer::FinalizeHandOff>(&peer.handOffs().back())) return *f;
    return std::nullopt;
  }
  bool sawMessage(const std::string& message) const {
    return std::find(seenMessages.begin(), seenMessages.end(), message) != seenMessages.end();
  }
  std::vector<std::string> latencyLines() const {
    std::vector<std::string> result;
    for (const auto& record : log.records()) {
      if (record.category == "Latency") result.push_back(record.message);
    }
    return result;
  }

  testing::LogRecorder log;
  Connection seen;
  std::vector<std::string> seenMessages;
};

TEST_F(ModelStepsTest, ThePolishDecisionTable) {
  const std::string noteText = "Gemma 4 could not be loaded on this Mac.";
  struct Row {
    const char* name;
    bool localModel;
    std::expected<Rewrite, std::string> answer;
    std::string expectedText;  // empty: the cleaned candidate of the answer
    Decision decision;
    std::string message;
    std::optional<std::string> failureRecorded;
  };
  const std::string rewrite = "Hi team, see https://example.com/a at 5 pm.";
  const std::string violating = "Hi team, see example dot com slash a at 5 pm.";
  const std::vector<Row> rows = {
      {"local model rewrite passes", true, Rewrite{rewrite, true, std::nullopt}, "", Decision::accepted,
       "Meaning Lock accepted the Gemma 4 rewrite.", std::nullopt},
      {"system rewrite after a local-model error passes", true, Rewrite{rewrite, false, noteText}, "",
       Decision::accepted,
       "Gemma 4 failed, so Apple on-device AI produced this rewrite. Meaning Lock accepted the fallback rewrite.",
       noteText},
      {"system rewrite without a local model passes", false, Rewrite{rewrite, false, std::nullopt}, "",
       Decision::accepted, "Meaning Lock accepted the Apple on-device AI rewrite.", std::nullopt},
      {"a rewrite that drops the URL is rejected", true, Rewrite{violating, true, std::nullopt}, kInput,
       Decision::rejected, "The AI rewrite was rejected by the safety policy; the safe local fallback was used instead.",
       std::nullopt},
      {"a rejected rewrite with a note still reports the note", true, Rewrite{violating, false, noteText}, kInput,
       Decision::rejected, "The AI rewrite was rejected by the safety policy; the safe local fallback was used instead.",
       noteText},
      {"the service throws with a model file", true, std::unexpected(std::string("The on-device model returned no text.")),
       kInput, Decision::rejected,
       "AI polishing was unavailable, so the safe local fallback was used: The on-device model returned no text.",
       "The on-device model returned no text."},
      {"the service throws without a model file", false,
       std::unexpected(std::string("On-device AI polishing is unavailable.")), kInput, Decision::rejected,
       "AI polishing was unavailable, so the safe local fallback was used: On-device AI polishing is unavailable.",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = ready(row.localModel);
    Peer peer(*m);
    peer.beginPolish(polishOf(kInput));
    EXPECT_TRUE(m->sessionState().is(C::processing));
    // Published at the start: the counts given and the tokens of the input, nothing decided yet.
    const int tokens = static_cast<int>(m->meaningLockTokenPolicy().protectedTokens(kInput).size());
    EXPECT_EQ(m->meaningLockReport(), (VoiceMeaningLockReport{tokens, 2, 1, true, Decision::notUsed}));
    ASSERT_EQ(polish->polishes.size(), 1u);
    const auto& request = polish->polishes[0];
    EXPECT_EQ(request.modelURL, row.localModel ? std::optional(kModelStepsGemmaFile) : std::nullopt);
    ASSERT_EQ(static_cast<int>(request.protectedTokens.size()), tokens);
    EXPECT_EQ(request.protectedTokens[0], "https://example.com/a");

    auto reply = request.reply;
    reply(row.answer);
    executor.runUntilIdle();

    const std::string expected = row.expectedText.empty()
                                     ? m->cleanupEngine().cleanup(row.answer->text, VoiceFidelityMode::polished,
                                                                  VoiceLanguage::english)
                                     : row.expectedText;
    const auto handOff = finalized(*m);
    ASSERT_TRUE(handOff);
    EXPECT_EQ(handOff->text, expected);
    EXPECT_EQ(handOff->fidelityMode, VoiceFidelityMode::polished);
    EXPECT_EQ(m->meaningLockReport(), (VoiceMeaningLockReport{tokens, 2, 1, true, row.decision}));
    EXPECT_TRUE(sawMessage(row.message)) << ::testing::PrintToString(seenMessages);
    if (row.failureRecorded) {
      EXPECT_EQ(m->gemmaRuntimeState(), GemmaRuntimeState(GemmaRuntimeState::LoadFailed{*row.failureRecorded}));
      EXPECT_EQ(polish->unloads, 1);
    } else {
      EXPECT_EQ(m->gemmaRuntimeState(),
                row.localModel ? GemmaRuntimeState(GemmaRuntimeState::Active{}) : GemmaRuntimeState{});
      EXPECT_EQ(polish->unloads, 0);
    }
    EXPECT_FALSE(peer.polishGeneration());
  }
}

TEST_F(ModelStepsTest, TheModelOutputIsCleanedLikeAPolishedTranscriptBeforeItIsJudged) {
  auto m = ready();
  useLocalModel(*m);
  Peer(*m).beginPolish(polishOf(kInput));
  const std::string output = "  um, Hi team, see https://example.com/a at 5 pm.  ";
  const std::string cleaned = m->cleanupEngine().cleanup(output, VoiceFidelityMode::polished, VoiceLanguage::english);
  ASSERT_NE(cleaned, output);
  auto reply = polish->polishes[0].reply;
  reply(Rewrite{output, true, std::nullopt});
  ASSERT_TRUE(finalized(*m));
  EXPECT_EQ(finalized(*m)->text, cleaned);
}

TEST_F(ModelStepsTest, TheTimeOutsFireAtExactlyEightAndFortyFiveSeconds) {
  struct Row {
    bool localModel;
    Executor::Duration limit;
    std::string message;
  };
  for (const Row& row : {Row{false, 8s, "AI polishing exceeded 8 seconds, so the safe local fallback was used."},
                         Row{true, 45s, "AI polishing exceeded 45 seconds, so the safe local fallback was used."}}) {
    SCOPED_TRACE(row.message);
    auto m = ready(false);
    Peer peer(*m);
    if (row.localModel) useLocalModel(*m, GemmaRuntimeState::Loading{});
    const auto logged = log.records().size();
    peer.beginPolish(polishOf(kInput));
    executor.advance(row.limit - 1ns);
    EXPECT_TRUE(peer.polishGeneration());
    EXPECT_TRUE(m->sessionState().is(C::processing));
    EXPECT_FALSE(polish->polishes[0].cancel.stop_requested());

    executor.advance(1ns);
    EXPECT_FALSE(peer.polishGeneration());
    ASSERT_TRUE(finalized(*m));
    EXPECT_EQ(finalized(*m)->text, kInput);
    EXPECT_EQ(m->meaningLockReport().aiDecision, Decision::rejected);
    EXPECT_TRUE(sawMessage(row.message));
    // The request still inside the service is told to stop.
    EXPECT_TRUE(polish->polishes[0].cancel.stop_requested());
    if (row.localModel) {
      EXPECT_EQ(m->gemmaRuntimeState(), GemmaRuntimeState(GemmaRuntimeState::LoadFailed{row.message}));
    } else {
      EXPECT_EQ(m->gemmaRuntimeState(), GemmaRuntimeState{});
    }
    bool timeoutLogged = false;
    const auto records = log.records();
    for (std::size_t i = logged; i < records.size(); ++i) {
      if (records[i].category == "Latency" && records[i].message.starts_with("stage=polish_timeout ")) {
        timeoutLogged = true;
      }
    }
    EXPECT_TRUE(timeoutLogged);

    // The rewrite arriving afterwards changes nothing.
    const auto handOffs = peer.handOffs();
    const auto report = m->meaningLockReport();
    auto reply = polish->polishes[0].reply;
    reply(Rewrite{"Hi team, see https://example.com/a at 5 pm!", true, std::nullopt});
    executor.runUntilIdle();
    EXPECT_EQ(peer.handOffs(), handOffs);
    EXPECT_EQ(m->meaningLockReport(), report);
  }
}

TEST_F(ModelStepsTest, ALateAnswerOrTimeOutAfterANewDictationACancelOrAClearChangesNothing) {
  struct Row {
    const char* name;
    std::function<void(VoiceAppModel&)> interrupt;
  };
  const std::vector<Row> rows = {
      {"new dictation", [](VoiceAppModel& m) { m.startDictation(); }},
      {"cancel", [](VoiceAppModel& m) { m.cancelDictation(); }},
      {"clear", [](VoiceAppModel& m) { m.clearTranscript(); }},
  };
  for (const Row& row : rows) {
    for (bool translation : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (translation ? " during a translation" : " during a rewrite"));
      auto m = ready();
      Peer peer(*m);
      useLocalModel(*m);
      if (translation) {
        peer.beginTranslation(kInput, "en-US", "ja-JP", VoiceFidelityMode::clean);
      } else {
        peer.beginPolish(polishOf(kInput));
      }
      row.interrupt(*m);
      executor.runUntilIdle();
      const auto state = m->sessionState();
      const auto finalText = m->finalTranscript();
      const auto report = m->meaningLockReport();
      const auto handOffs = peer.handOffs();
      if (translation) {
        auto reply = polish->translations.back().reply;
        reply(std::unexpected(std::string("Gemma 4 could not be loaded on this Mac.")));
      } else {
        auto reply = polish->polishes.back().reply;
        reply(std::unexpected(std::string("Gemma 4 could not be loaded on this Mac.")));
      }
      executor.advance(46s);
      EXPECT_EQ(m->sessionState(), state);
      EXPECT_EQ(m->finalTranscript(), finalText);
      EXPECT_EQ(m->meaningLockReport(), report);
      EXPECT_EQ(peer.handOffs(), handOffs);
      EXPECT_EQ(m->gemmaRuntimeState(), GemmaRuntimeState(GemmaRuntimeState::Active{}));
      EXPECT_EQ(polish->unloads, 0);
    }
  }
}

TEST_F(ModelStepsTest, AJapaneseRewriteIsJudgedByTheJapanesePolicy) {
  auto m = ready();
  useLocalModel(*m);
  const std::string question = "明日の会議は10時からですか？";
  Peer(*m).beginPolish(polishOf(question, "ja-JP"));
  auto reply = polish->polishes[0].reply;
  // A question turned into a statement.
  reply(Rewrite{"明日の会議は10時からです。", true, std::nullopt});
  ASSERT_TRUE(finalized(*m));
  EXPECT_EQ(finalized(*m)->text, question);
  EXPECT_EQ(m->meaningLockReport().aiDecision, Decision::rejected);
}

TEST_F(ModelStepsTest, AnEmptyTextFailsTheSessionWithoutAskingAModel) {
  auto m = ready();
  Peer peer(*m);
  peer.beginPolish(polishOf(""));
  EXPECT_TRUE(m->sessionState().is(C::failed));
  EXPECT_EQ(m->detailMessage(), "No speech was recognized.");
  peer.beginTranslation("", "en-US", "ja-JP", VoiceFidelityMode::clean);
  EXPECT_TRUE(m->sessionState().is(C::failed));
  EXPECT_TRUE(polish->polishes.empty());
  EXPECT_TRUE(polish->translations.empty());
}

TEST_F(ModelStepsTest, ARewriteGoesOnToATranslationOnlyForAnotherLanguage) {
  const std::string rewrite = "Hi team, see https://example.com/a at 5 pm.";
  {
    SCOPED_TRACE("English to English finalizes the rewrite");
    auto m = ready();
    useLocalModel(*m);
    Peer(*m).beginPolish(polishOf(kInput, "en-US", VoiceTranslationTarget::english));
    auto reply = polish->polishes[0].reply;
    reply(Rewrite{rewrite, true, std::nullopt});
    EXPECT_TRUE(polish->translations.empty());
    ASSERT_TRUE(finalized(*m));
  }
  {
    SCOPED_TRACE("an accepted rewrite whose translation is rejected inserts the rewrite");
    auto m = ready();
    useLocalModel(*m);
    Peer(*m).beginPolish(polishOf(kInput, "en-US", VoiceTranslationTarget::japanese));
    auto reply = polish->polishes[0].reply;
    reply(Rewrite{rewrite, true, std::nullopt});
    ASSERT_EQ(polish->translations.size(), 1u);
    const auto& request = polish->translations[0];
    EXPECT_EQ(request.text, rewrite);
    EXPECT_EQ(request.sourceLocaleIdentifier, "en-US");
    EXPECT_EQ(request.targetLocaleIdentifier, "ja-JP");
    EXPECT_EQ(request.modelURL, kModelStepsGemmaFile);
    EXPECT_TRUE(m->sessionState().is(C::processing));
    EXPECT_EQ(m->meaningLockReport().aiDecision, Decision::accepted);
    // The translation drops the time of day.
    auto translated = request.reply;
    translated(std::string("チームの皆さん、https://example.com/a をご覧ください。"));
    ASSERT_TRUE(finalized(*m));
    EXPECT_EQ(finalized(*m)->text, rewrite);
    EXPECT_EQ(finalized(*m)->fidelityMode, VoiceFidelityMode::clean);
    const int tokens = static_cast<int>(m->meaningLockTokenPolicy().protectedTokens(rewrite).size());
    EXPECT_EQ(m->meaningLockReport(), (VoiceMeaningLockReport{tokens, 2, 1, true, Decision::rejected}));
  }
}

TEST_F(ModelStepsTest, TheTranslationOutcomeTable) {
  const std::string source = "Meet at 5 pm, see https://example.com/a";
  const std::string good = "午後5 pmに会いましょう、https://example.com/a を見てください";
  struct Row {
    const char* name;
    bool localModel;
    std::optional<std::expected<std::string, std::string>> answer;  // none: no answer in 45 s
    std::string expectedText;
    Decision decision;
    VoiceFidelityMode mode;
    std::string message;
    std::optional<std::string> failureRecorded;
  };
  const std::string stopped =
      "Gemma 4 stopped during translation. The original text was kept, and Gemma is no longer shown as active.";
  const std::vector<Row> rows = {
      {"passes the policy", true, std::expected<std::string, std::string>(good), good, Decision::accepted,
       VoiceFidelityMode::clean, "Local translation passed protected-token verification.", std::nullopt},
      {"drops a number", true, std::expected<std::string, std::string>("会いましょう、https://example.com/a"), source,
       Decision::rejected, VoiceFidelityMode::clean,
       "The translation changed protected content, so the original text was used.", std::nullopt},
      {"service throws with a model file", true,
       std::expected<std::string, std::string>(std::unexpected("Gemma 4 could not be loaded on this Mac.")), source,
       Decision::rejected, VoiceFidelityMode::clean,
       "Local translation was unavailable, so the original text was used: Gemma 4 could not be loaded on this Mac.",
       "Gemma 4 could not be loaded on this Mac."},
      {"refused without a model file", false,
       std::expected<std::string, std::string>(std::unexpected("Download Gemma 4 before using local translation.")),
       source, Decision::rejected, VoiceFidelityMode::clean,
       "Local translation was unavailable, so the original text was used: Download Gemma 4 before using local "
       "translation.",
       std::nullopt},
      {"no answer within 45 s", true, std::nullopt, source, Decision::rejected, VoiceFidelityMode::raw,
       "Local translation exceeded 45 seconds, so the original text was used.", stopped},
      {"no answer within 45 s without a model file", false, std::nullopt, source, Decision::rejected,
       VoiceFidelityMode::raw, "Local translation exceeded 45 seconds, so the original text was used.", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = ready(row.localModel);
    Peer peer(*m);
    peer.meaningLockReport() = VoiceMeaningLockReport{0, 4, 2, true, Decision::notUsed};
    peer.beginTranslation(source, "en-US", "ja-JP", VoiceFidelityMode::raw);
    EXPECT_TRUE(m->sessionState().is(C::processing));
    ASSERT_EQ(polish->translations.size(), 1u);
    EXPECT_EQ(polish->translations[0].modelURL, row.localModel ? std::optional(kModelStepsGemmaFile) : std::nullopt);
    if (row.answer) {
      auto reply = polish->translations[0].reply;
      reply(*row.answer);
    } else {
      executor.advance(45s - 1ns);
      EXPECT_TRUE(peer.polishGeneration());
      executor.advance(1ns);
    }
    executor.runUntilIdle();
    ASSERT_TRUE(finalized(*m));
    EXPECT_EQ(finalized(*m)->text, row.expectedText);
    EXPECT_EQ(finalized(*m)->fidelityMode, row.mode);
    const int tokens = static_cast<int>(m->meaningLockTokenPolicy().protectedTokens(source).size());
    EXPECT_EQ(m->meaningLockReport(), (VoiceMeaningLockReport{tokens, 4, 2, true, row.decision}));
    EXPECT_TRUE(sawMessage(row.message)) << ::testing::PrintToString(seenMessages);
    if (row.failureRecorded) {
      EXPECT_EQ(m->gemmaRuntimeState(), GemmaRuntimeState(GemmaRuntimeState::LoadFailed{*row.failureRecorded}));
      EXPECT_EQ(polish->unloads, 1);
    } else {
      EXPECT_EQ(polish->unloads, 0);
    }
  }
}

TEST_F(ModelStepsTest, ARawDictationWithATrailingSpaceIsTrimmedOnlyWhenTranslated) {
  const std::string source = "see you at 5 ";
  {
    auto m = ready();
    useLocalModel(*m);
    Peer(*m).beginTranslation(source, "en-US", "ja-JP", VoiceFidelityMode::raw);
    auto reply = polish->translations[0].reply;
    reply(std::string("5時に会いましょう "));
    EXPECT_EQ(m->finalTranscript(), "5時に会いましょう");
  }
  {
    auto m = ready();
    useLocalModel(*m);
    Peer(*m).beginTranslation(source, "en-US", "ja-JP", VoiceFidelityMode::raw);
    executor.advance(45s);
    EXPECT_EQ(m->finalTranscript(), source);
  }
}

TEST_F(ModelStepsTest, SameLanguageComparesLanguageCodes) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Row& row : {Row{"en-US", "en-AU", true}, Row{"en-US", "en", true}, Row{"en_GB", "en-US", true},
                         Row{"zh-CN", "ja-JP", false}, Row{"ja-JP", "ja", true}, Row{"pt-BR", "pt-PT", true},
                         Row{"", "", true}, Row{"", "en-US", false}, Row{"en-US", "", false}}) {
    EXPECT_EQ(Peer::sameLanguage(row.a, row.b), row.same) << row.a << " / " << row.b;
  }
}

TEST_F(ModelStepsTest, ALocalModelFailureMarksOnlyALoadingOrActiveRuntime) {
  using S = GemmaRuntimeState;
  struct Row {
    S from;
    S to;
  };
  const std::string reason = "Gemma 4 could not be loaded on this Mac.";
  for (const Row& row : {Row{S::Loading{}, S::LoadFailed{reason}}, Row{S::Active{}, S::LoadFailed{reason}},
                         Row{S::Verified{}, S::Verified{}}, Row{S::Unavailable{}, S::Unavailable{}},
                         Row{S::LoadFailed{"earlier"}, S::LoadFailed{"earlier"}}}) {
    auto m = ready();
    Peer peer(*m);
    peer.gemmaRuntimeState() = row.from;
    peer.gemmaRuntimeGeneration() = Uuid::random();
    peer.recordGemmaRuntimeFailure(reason);
    EXPECT_EQ(m->gemmaRuntimeState(), row.to);
    EXPECT_FALSE(peer.gemmaRuntimeGeneration());
    // The unload is asked for on the next turn, whatever the state was.
    EXPECT_EQ(polish->unloads, 0);
    executor.runUntilIdle();
    EXPECT_EQ(polish->unloads, 1);
  }
}

TEST_F(ModelStepsTest, PolishAvailabilityFollowsTheRuntimeAndDropsAStaleLanguageAnswer) {
  auto m = ready();
  Peer peer(*m);
  // A usable runtime answers at once, without asking the service.
  peer.gemmaRuntimeState() = GemmaRuntimeState::Verified{};
  polish->asked.clear();
  polish->available = false;
  peer.updatePolishAvailability();
  EXPECT_TRUE(m->isPolishAvailable());
  EXPECT_TRUE(polish->asked.empty());

  // Otherwise the service is asked for the language without a model file.
  peer.gemmaRuntimeState() = GemmaRuntimeState::LoadFailed{"x"};
  peer.updatePolishAvailability();
  executor.runUntilIdle();
  EXPECT_FALSE(m->isPolishAvailable());
  ASSERT_EQ(polish->asked.size(), 1u);
  EXPECT_EQ(polish->asked[0].second, std::nullopt);

  // A language change while a check is pending drops its answer.
  polish->asked.clear();
  polish->available = true;
  peer.updatePolishAvailability();
  peer.settings().selectedLanguageIdentifier = "ja-JP";
  executor.runUntilIdle();
  ASSERT_EQ(polish->asked.size(), 1u);
  EXPECT_EQ(polish->asked[0].first, "en-US");
  EXPECT_FALSE(m->isPolishAvailable());
  // The setter asks again, for the new language.
  m->setSelectedLanguageIdentifier("ja-JP");
  executor.runUntilIdle();
  EXPECT_EQ(polish->asked.back().first, "ja-JP");
  EXPECT_TRUE(m->isPolishAvailable());
}

}  // namespace
}  // namespace kiv
