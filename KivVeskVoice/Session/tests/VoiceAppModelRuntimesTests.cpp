// The local runtimes as the controller keeps them, on the manual executor: the language model's
// runtime following its file, its background load, retry and prewarm at a session's start, and
// the Whisper runtime following the selected engine and model.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/tests/LogRecorder.h"

namespace kiv {
namespace {

using namespace testbed;
using Peer = VoiceAppModelTestPeer;
using S = GemmaRuntimeState;
using FS = GemmaModelState;

const std::filesystem::path kGemmaFile = "/models/gemma-4.gguf";
const std::filesystem::path kWhisperFile = "/models/ggml-small.bin";

class RuntimesTest : public SessionTestbed {
 protected:
  // A controller whose construction has settled, with no model file and the runtime as given.
  std::unique_ptr<VoiceAppModel> ready(S runtime = S::Unavailable{}) {
    gemma.fileState.reset();
    gemma.url.reset();
    auto m = makeReady();
    Peer(*m).gemmaRuntimeState() = std::move(runtime);
    polish->unloads = 0;
    return m;
  }
  // The file's new state, delivered and applied.
  void announce(FS state, std::optional<std::filesystem::path> file = std::nullopt) {
    gemma.publish(std::move(state), std::move(file));
    executor.runUntilIdle();
  }
  void announceReady() { announce(FS::Ready{}, kGemmaFile); }
  // Answers the oldest prewarm request still waiting.
  void answerPrewarm(std::expected<void, std::string> outcome = {}) {
    ASSERT_FALSE(polish->prewarms.empty());
    auto request = std::move(polish->prewarms.front());
    polish->prewarms.erase(polish->prewarms.begin());
    request.reply(std::move(outcome));
    executor.runUntilIdle();
  }
  static Peer::SessionSnapshot sessionOf(VoiceInteractionMode mode, VoiceFidelityMode fidelity,
                                         VoiceTranslationTarget target = VoiceTranslationTarget::none,
                                         std::string locale = "en-US") {
    Peer::SessionSnapshot session;
    session.localeIdentifier = std::move(locale);
    session.interactionMode = mode;
    session.fidelityMode = fidelity;
    session.translationTarget = target;
    return session;
  }
};

TEST_F(RuntimesTest, TheRuntimeFollowsTheModelFile) {
  const std::string reason = "Gemma 4 could not be loaded on this Mac.";
  struct Row {
    const char* name;
    S from;
    FS file;
    bool withURL;
    S to;
    bool unloads;
  };
  const Row rows[] = {
      {"ready: unavailable", S::Unavailable{}, FS::Ready{}, true, S::Verified{}, false},
      {"ready: verified", S::Verified{}, FS::Ready{}, true, S::Verified{}, false},
      {"ready: failed", S::LoadFailed{reason}, FS::Ready{}, true, S::Verified{}, false},
      {"ready: loading", S::Loading{}, FS::Ready{}, true, S::Loading{}, false},
      {"ready: active", S::Active{}, FS::Ready{}, true, S::Active{}, false},
      {"ready without a file", S::Active{}, FS::Ready{}, false, S::Unavailable{}, false},
      {"ready without a file: verified", S::Verified{}, FS::Ready{}, false, S::Unavailable{}, false},
      {"not installed", S::Active{}, FS::NotInstalled{}, false, S::Unavailable{}, true},
      {"downloading", S::Loading{}, FS::Downloading{10, 100}, false, S::Unavailable{}, true},
      {"failed", S::LoadFailed{reason}, FS::Failed{"The download failed."}, false, S::Unavailable{}, true},
      {"failed: unavailable", S::Unavailable{}, FS::Failed{"The download failed."}, false, S::Unavailable{}, true},
      {"verifying", S::Active{}, FS::Verifying{}, false, S::Active{}, false},
      {"checking", S::Unavailable{}, FS::Checking{}, false, S::Unavailable{}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = ready(row.from);
    Peer peer(*m);
    const auto generation = Uuid::random();
    peer.gemmaRuntimeGeneration() = generation;
    announce(row.file, row.withURL ? std::optional(kGemmaFile) : std::nullopt);
    EXPECT_EQ(m->gemmaRuntimeState(), row.to);
    EXPECT_EQ(polish->unloads, row.unloads ? 1 : 0);
    // Clean fidelity without a translation needs no model: nothing is loaded ahead.
    EXPECT_TRUE(polish->prewarms.empty());
    if (row.unloads) {
      EXPECT_FALSE(peer.gemmaRuntimeGeneration()) << "a load still running can no longer publish";
    } else {
      EXPECT_EQ(peer.gemmaRuntimeGeneration(), generation);
    }
  }
}

TEST_F(RuntimesTest, AReadyFileIsLoadedAheadWhenTheSettingsNeedIt) {
  struct Row {
    const char* name;
    VoiceFidelityMode fidelity;
    VoiceTranslationTarget target;
    std::string language;
    bool loads;
  };
  const Row rows[] = {
      {"clean", VoiceFidelityMode::clean, VoiceTranslationTarget::none, "en-US", false},
      {"polished", VoiceFidelityMode::polished, VoiceTranslationTarget::none, "en-US", true},
      {"translation", VoiceFidelityMode::raw, VoiceTranslationTarget::japanese, "en-US", true},
      {"translation into the spoken language", VoiceFidelityMode::clean, VoiceTranslationTarget::english, "en-GB",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = ready();
    m->setFidelityMode(row.fidelity);
    m->setTranslationTarget(row.target);
    m->setSelectedLanguageIdentifier(row.language);
    executor.runUntilIdle();
    announceReady();
    if (!row.loads) {
      EXPECT_EQ(m->gemmaRuntimeState(), S(S::Verified{}));
      EXPECT_TRUE(polish->prewarms.empty());
      continue;
    }
    ASSERT_EQ(polish->prewarms.size(), 1u);
    EXPECT_EQ(polish->prewarms[0].modelURL, kGemmaFile);
    EXPECT_EQ(m->gemmaRuntimeState(), S(S::Loading{}));
    EXPECT_TRUE(m->isPolishAvailable());
  }
}

TEST_F(RuntimesTest, ALoadsOutcomeMovesTheRuntime) {
  testing::LogRecorder log;
  struct Row {
    const char* name;
    std::expected<void, std::string> outcome;
    S to;
  };
  const Row rows[] = {
      {"loaded", {}, S::Active{}},
      {"failed", std::unexpected("Gemma 4 could not be loaded on this Mac."),
       S::LoadFailed{"Gemma 4 could not be loaded on this Mac."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = ready();
    m->setFidelityMode(VoiceFidelityMode::polished);
    polish->available = false;
    announceReady();
    answerPrewarm(row.outcome);
    EXPECT_EQ(m->gemmaRuntimeState(), row.to);
    EXPECT_EQ(m->isPolishAvailable(), row.outcome.has_value()) << "the system model does not serve here";
  }
  // Only the success is timed, by stage name and time alone.
  int prewarmLines = 0;
  for (const auto& record : log.records()) {
    if (record.category == "Latency" && record.message.starts_with("stage=gemma_prewarm elapsed_ms=")) ++prewarmLines;
  }
  EXPECT_EQ(prewarmLines, 1);
}

TEST_F(RuntimesTest, AFileDeletedWhileActiveUnloadsAndALateLoadChangesNothing) {
  auto m = ready();
  Peer peer(*m);
  m->setFidelityMode(VoiceFidelityMode::polished);
  announceReady();
  answerPrewarm();
  ASSERT_EQ(m->gemmaRuntimeState(), S(S::Active{}));

  // A reload is running when the file goes.
  m->retryGemmaRuntime();
  executor.runUntilIdle();
  ASSERT_EQ(polish->prewarms.size(), 1u);
  peer.conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace = true;
  announce(FS::NotInstalled{});
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Unavailable{}));
  EXPECT_EQ(polish->unloads, 1);
  EXPECT_TRUE(polish->prewarms[0].cancel.stop_requested()) << "the service is told to stop loading";
  EXPECT_FALSE(peer.conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace)
      << "the longer planning wait is available again for the next file";

  answerPrewarm();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Unavailable{}));
  EXPECT_EQ(polish->unloads, 1);

  // A verified file again does not give the allowance back a second time, nor take it.
  peer.conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace = true;
  polish->prewarms.clear();
  announceReady();
  EXPECT_TRUE(peer.conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace);
}

TEST_F(RuntimesTest, ALoadIsDroppedWhenTheFileChangesBeforeOrWhileItRuns) {
  {
    // Before the load begins: the file is gone by the next turn.
    auto m = ready(S::Verified{});
    gemma.url = kGemmaFile;
    m->retryGemmaRuntime();
    gemma.url.reset();
    executor.runUntilIdle();
    EXPECT_TRUE(polish->prewarms.empty());
    EXPECT_EQ(m->gemmaRuntimeState(), S(S::Verified{}));
  }
  {
    // While it runs: another file took its place, so the loaded one is not the current one.
    auto m = ready(S::Verified{});
    gemma.url = kGemmaFile;
    m->retryGemmaRuntime();
    executor.runUntilIdle();
    ASSERT_EQ(m->gemmaRuntimeState(), S(S::Loading{}));
    gemma.url = "/models/other.gguf";
    answerPrewarm();
    EXPECT_EQ(m->gemmaRuntimeState(), S(S::Loading{}));
  }
}

TEST_F(RuntimesTest, AFailedModelIsNotReloadedAtSessionStartButTheRetryReloadsIt) {
  auto m = ready();
  Peer peer(*m);
  m->setFidelityMode(VoiceFidelityMode::polished);
  announceReady();
  answerPrewarm();
  // A rewrite that timed out on the local model.
  const std::string message = "AI polishing exceeded 45 seconds, so the safe local fallback was used.";
  peer.recordGemmaRuntimeFailure(message);
  executor.runUntilIdle();
  ASSERT_EQ(m->gemmaRuntimeState(), S(S::LoadFailed{message}));

  m->startDictation();
  executor.runUntilIdle();
  EXPECT_TRUE(polish->prewarms.empty());
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::LoadFailed{message}));
  m->cancelDictation();
  executor.runUntilIdle();

  m->retryGemmaRuntime();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Verified{}));
  executor.runUntilIdle();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Loading{}));
  answerPrewarm();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Active{}));
}

TEST_F(RuntimesTest, AVerifiedModelIsLoadedWhenASessionThatNeedsItStarts) {
  auto m = ready();
  announceReady();
  ASSERT_EQ(m->gemmaRuntimeState(), S(S::Verified{}));
  // The setting alone loads nothing; the next session that needs the model does.
  m->setFidelityMode(VoiceFidelityMode::polished);
  executor.runUntilIdle();
  EXPECT_TRUE(polish->prewarms.empty());
  m->startDictation();
  executor.runUntilIdle();
  ASSERT_EQ(polish->prewarms.size(), 1u);
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Loading{}));
}

TEST_F(RuntimesTest, ThePrewarmAtSessionStartTable) {
  using M = VoiceInteractionMode;
  using V = VoiceFidelityMode;
  using T = VoiceTranslationTarget;
  struct Row {
    const char* name;
    Peer::SessionSnapshot session;
    bool file;
    S runtime;
    bool loads;
  };
  const Row rows[] = {
      {"clean dictation", sessionOf(M::dictation, V::clean), true, S::Verified{}, false},
      {"polished", sessionOf(M::dictation, V::polished), true, S::Verified{}, true},
      {"translation", sessionOf(M::dictation, V::clean, T::japanese), true, S::Verified{}, true},
      {"same language", sessionOf(M::dictation, V::clean, T::english, "en-GB"), true, S::Verified{}, false},
      {"spoken command", sessionOf(M::conductor, V::raw), true, S::Verified{}, true},
      {"no file", sessionOf(M::dictation, V::polished), false, S::Verified{}, false},
      {"failed", sessionOf(M::dictation, V::polished), true, S::LoadFailed{"x"}, false},
      {"unavailable", sessionOf(M::dictation, V::polished), true, S::Unavailable{}, false},
      {"loading", sessionOf(M::dictation, V::polished), true, S::Loading{}, false},
      {"active", sessionOf(M::dictation, V::polished), true, S::Active{}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = ready(row.runtime);
    if (row.file) gemma.url = kGemmaFile;
    Peer(*m).startGemmaPrewarmIfNeeded(row.session);
    executor.runUntilIdle();
    EXPECT_EQ(polish->prewarms.size(), row.loads ? 1u : 0u);
    EXPECT_EQ(m->gemmaRuntimeState(), row.loads ? S(S::Loading{}) : row.runtime);
  }
}

TEST_F(RuntimesTest, ARetryReplacesARunningLoadAndNeedsAFile) {
  auto m = ready();
  Peer peer(*m);
  m->retryGemmaRuntime();
  executor.runUntilIdle();
  EXPECT_TRUE(polish->prewarms.empty());
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Unavailable{}));

  gemma.url = kGemmaFile;
  m->retryGemmaRuntime();
  executor.runUntilIdle();
  const auto first = peer.gemmaRuntimeGeneration();
  m->retryGemmaRuntime();
  executor.runUntilIdle();
  ASSERT_EQ(polish->prewarms.size(), 2u);
  EXPECT_NE(peer.gemmaRuntimeGeneration(), first);
  EXPECT_TRUE(polish->prewarms[0].cancel.stop_requested());
  EXPECT_FALSE(polish->prewarms[1].cancel.stop_requested());
  // The replaced load's failure comes late and is ignored; the current one decides.
  answerPrewarm(std::unexpected("cancelled"));
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Loading{}));
  answerPrewarm();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Active{}));
}

TEST_F(RuntimesTest, AFailureReportDuringALoadWinsOverItsLateSuccess) {
  auto m = ready();
  m->setFidelityMode(VoiceFidelityMode::polished);
  announceReady();
  ASSERT_EQ(m->gemmaRuntimeState(), S(S::Loading{}));
  Peer(*m).recordGemmaRuntimeFailure("Gemma 4 stopped.");
  executor.runUntilIdle();
  EXPECT_TRUE(polish->prewarms[0].cancel.stop_requested());
  answerPrewarm();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::LoadFailed{"Gemma 4 stopped."}));
}

TEST_F(RuntimesTest, AFileThatIsReadyAtConstructionIsVerifiedOnTheFirstTurn) {
  gemma.url = kGemmaFile;
  auto m = make();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Unavailable{}));
  executor.runUntilIdle();
  EXPECT_EQ(m->gemmaRuntimeState(), S(S::Verified{}));
  EXPECT_TRUE(m->isPolishAvailable());
}

TEST_F(RuntimesTest, TheWhisperRuntimeFollowsTheEngineAndTheSelectedModel) {
  using W = WhisperModelState;
  struct Row {
    const char* name;
    bool native;
    bool busy;
    std::optional<W> selectedState;  // none: the selected model's file is ready
    enum { nothing, prewarm, release } effect;
  };
  const Row rows[] = {
      {"native engine", true, false, W::NotInstalled{}, Row::release},
      {"native engine during a session", true, true, W::NotInstalled{}, Row::nothing},
      {"model ready", false, false, std::nullopt, Row::prewarm},
      {"model not installed", false, false, W::NotInstalled{}, Row::release},
      {"model failed", false, false, W::Failed{"The download failed."}, Row::release},
      {"model downloading", false, false, W::Downloading{1, 2}, Row::nothing},
      {"model checking", false, false, W::Checking{}, Row::nothing},
      {"model verifying", false, false, W::Verifying{}, Row::nothing},
  };
  const std::filesystem::path earlier = "/models/ggml-earlier.bin";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    whisperModels.files.clear();
    whisperModels.states.clear();
    nativeASR.engine.reset();
    auto m = makeReady();
    Peer peer(*m);
    // Some model is loading from before.
    whisperService.prewarm(earlier);
    const int unloadsBefore = whisperEngine->unloadCount;
    const auto loadsBefore = whisperEngine->loads.size();
    if (row.native) nativeASR.engine = "Parakeet";
    if (row.selectedState) {
      whisperModels.setState(WhisperModelID::recommended, *row.selectedState);
    } else {
      whisperModels.files[WhisperModelID::recommended] = kWhisperFile;
    }
    if (row.busy) peer.sessionState() = VoiceSessionState(VoiceSessionState::Listening{});
    peer.synchronizeWhisperRuntime();
    switch (row.effect) {
      case Row::nothing:
        EXPECT_EQ(whisperService.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Loading{earlier}));
        EXPECT_EQ(whisperEngine->unloadCount, unloadsBefore);
        break;
      case Row::prewarm:
        EXPECT_EQ(whisperService.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Loading{kWhisperFile}));
        ASSERT_EQ(whisperEngine->loads.size(), loadsBefore + 1);
        EXPECT_EQ(whisperEngine->loads.back().modelURL, kWhisperFile);
        break;
      case Row::release:
        EXPECT_EQ(whisperService.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Inactive{}));
        EXPECT_EQ(whisperEngine->unloadCount, unloadsBefore + 1);
        break;
    }
    peer.sessionState() = VoiceSessionState();
    m.reset();
    whisperService.deactivate();
  }
}

TEST_F(RuntimesTest, AChangeOfWhisperModelOrEngineReachesTheRuntimeOnTheNextTurn) {
  auto m = makeReady();
  whisperModels.files[WhisperModelID::recommended] = kWhisperFile;
  whisperModels.changed.emit();
  EXPECT_EQ(whisperService.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Inactive{}));
  executor.runUntilIdle();
  EXPECT_EQ(whisperService.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Loading{kWhisperFile}));
  nativeASR.engine = "Parakeet";
  nativeASR.changed.emit();
  executor.runUntilIdle();
  EXPECT_EQ(whisperService.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Inactive{}));
  nativeASR.engine.reset();
}

}  // namespace
}  // namespace kiv
