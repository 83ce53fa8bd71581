#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"

#include "TinyModelFolder.h"
#include "common/tests/LogRecorder.h"
#include "common/tests/StandardErrorCapture.h"

#include <gtest/gtest.h>
#include <llama.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace kiv {
namespace {

using Checkpoint = Gemma4InferenceService::Checkpoint;

class Gemma4InferenceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeFolderWithTinyModel("kiv-gemma-");
    model_ = dir_ / "tiny.gguf";
  }
  void TearDown() override {
    service_.unload();
    std::filesystem::remove_all(dir_);
  }

  // Counts the cancellation checkpoints a request passes, and cancels at the n-th of a kind.
  void observe(std::optional<std::pair<Checkpoint, int>> cancelAt = std::nullopt) {
    counts_.clear();
    service_.setCheckpointObserver([this, cancelAt](Checkpoint point) {
      int n = ++counts_[point];
      if (cancelAt && cancelAt->first == point && cancelAt->second == n) stop_.request_stop();
    });
  }

  std::int64_t promptTokens(const std::string& system, const std::string& user) {
    auto params = llama_model_default_params();
    params.vocab_only = true;
    llama_model* m = llama_model_load_from_file(model_.c_str(), params);
    auto text = Gemma4InferenceService::renderPrompt(system, user);
    std::vector<llama_token> tokens(text.size() + 16);
    int n = llama_tokenize(llama_model_get_vocab(m), text.data(), static_cast<int>(text.size()), tokens.data(),
                           static_cast<int>(tokens.size()), true, true);
    llama_model_free(m);
    return n;
  }

  std::filesystem::path dir_, model_;
  Gemma4InferenceService service_;
  std::map<Checkpoint, int> counts_;
  std::stop_source stop_;
};

TEST(Gemma4ContextBucket, ChoosesTheSmallestFittingSize) {
  const std::pair<std::int64_t, std::optional<std::int64_t>> cases[] = {
      {1, 2048}, {2048, 2048}, {2049, 4096}, {4096, 4096}, {4097, 8192}, {8192, 8192}, {8193, std::nullopt}};
  for (auto [required, bucket] : cases) EXPECT_EQ(Gemma4InferenceService::contextBucket(required), bucket) << required;
}

TEST(Gemma4Prompt, RendersTheTurnTemplate) {
  EXPECT_EQ(Gemma4InferenceService::renderPrompt("S", "U"),
            "<|turn>system\nS<turn|>\n<|turn>user\nU<turn|>\n<|turn>model");
}

TEST_F(Gemma4InferenceServiceTest, LoadsOnceAndGivesIdenticalAnswersAfterClearingMemory) {
  auto first = service_.generate("sys", "hello world", model_, 12);
  ASSERT_TRUE(first) << localizedDescription(first.error());
  const void* model = service_.modelIdentity();
  const void* context = service_.contextIdentity();
  auto second = service_.generate("sys", "hello world", model_, 12);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(service_.modelIdentity(), model);
  EXPECT_EQ(service_.contextIdentity(), context);
  EXPECT_EQ(service_.loadedModelPath(), model_.string());
  EXPECT_EQ(service_.contextCapacity(), 2048);
}

TEST_F(Gemma4InferenceServiceTest, AnotherPathReloadsAndAMissingFileIsUnavailable) {
  ASSERT_TRUE(service_.prewarm(model_));
  auto other = dir_ / "other.gguf";
  testing::writeTinyLlamaModel(other, {.seed = 99});
  ASSERT_TRUE(service_.generate("s", "u", other, 4));
  EXPECT_EQ(service_.loadedModelPath(), other.string());

  // A deleted file is refused first, even while it is loaded, and the model stays loaded.
  std::filesystem::remove(other);
  auto result = service_.generate("s", "u", other, 4);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Gemma4InferenceError::modelUnavailable);
  EXPECT_EQ(service_.loadedModelPath(), other.string());
}

TEST_F(Gemma4InferenceServiceTest, AFileThatFailsToLoadLeavesTheServiceEmpty) {
  ASSERT_TRUE(service_.prewarm(model_));
  auto broken = dir_ / "broken.gguf";
  std::ofstream(broken) << "GGUF but not really a model";
  auto result = service_.prewarm(broken);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Gemma4InferenceError::modelLoadFailed);
  EXPECT_EQ(service_.loadedModelPath(), std::nullopt);
  EXPECT_EQ(service_.contextCapacity(), 0);
}

TEST_F(Gemma4InferenceServiceTest, LibraryLogsGoToTheLoggerNeverToStandardError) {
  auto broken = dir_ / "broken.gguf";
  std::ofstream(broken) << "GGUF but not really a model";
  testing::LogRecorder log;
  std::string written;
  {
    testing::StandardErrorCapture capture;
    Gemma4InferenceService fresh;
    EXPECT_TRUE(fresh.prewarm(model_));
    EXPECT_FALSE(fresh.prewarm(broken));
    written = capture.text();
  }
  EXPECT_EQ(written, "");
  // The first model of the process also loads the CPU module, which says which one.
  log.expectLibraryLinesOnly({"llama.cpp", "ggml", "InferenceBackends"}, "llama.cpp");
}

TEST_F(Gemma4InferenceServiceTest, ContextsGrowAndAreReused) {
  auto prompt = promptTokens("s", "u");
  // A requirement above 2048 makes a 4096 context...
  auto zeroNorm = dir_ / "stop.gguf";
  testing::writeTinyLlamaModel(zeroNorm, {.zeroOutputNorm = true});
  EXPECT_EQ(service_.generate("s", "u", zeroNorm, 3000 - prompt).error(), Gemma4InferenceError::emptyResponse);
  EXPECT_EQ(service_.contextCapacity(), 4096);
  const void* context = service_.contextIdentity();
  // ...which serves a small later request after clearing...
  EXPECT_EQ(service_.generate("s", "u", zeroNorm, 10).error(), Gemma4InferenceError::emptyResponse);
  EXPECT_EQ(service_.contextIdentity(), context);
  EXPECT_EQ(service_.contextCapacity(), 4096);
  // ...and is replaced by an 8192 context when 5000 tokens are needed.
  EXPECT_EQ(service_.generate("s", "u", zeroNorm, 5000 - prompt).error(), Gemma4InferenceError::emptyResponse);
  EXPECT_EQ(service_.contextCapacity(), 8192);
}

TEST_F(Gemma4InferenceServiceTest, TheTokenLimitIs8192Inclusive) {
  auto zeroNorm = dir_ / "stop.gguf";
  testing::writeTinyLlamaModel(zeroNorm, {.zeroOutputNorm = true});
  auto prompt = promptTokens("s", "u");
  ASSERT_TRUE(service_.prewarm(zeroNorm));
  auto over = service_.generate("s", "u", zeroNorm, 8193 - prompt);
  EXPECT_EQ(over.error(), Gemma4InferenceError::inputTooLong);
  EXPECT_EQ(service_.contextCapacity(), 2048);  // untouched
  auto exact = service_.generate("s", "u", zeroNorm, 8192 - prompt);
  EXPECT_EQ(exact.error(), Gemma4InferenceError::emptyResponse);  // accepted; the model stops at once
  EXPECT_EQ(service_.contextCapacity(), 8192);
}

TEST_F(Gemma4InferenceServiceTest, LongPromptsAreDecodedInChunks) {
  std::string user(2500, 'x');  // byte tokens: well over two chunks of 1024
  auto prompt = promptTokens("s", user);
  observe();
  ASSERT_TRUE(service_.generate("s", user, model_, 2));
  EXPECT_EQ(counts_[Checkpoint::beforePromptChunk], (prompt + 1023) / 1024);
}

TEST_F(Gemma4InferenceServiceTest, GenerationStopsAtTheBudgetOrAtTheEndOfTurn) {
  observe();
  ASSERT_TRUE(service_.generate("s", "hello", model_, 5));
  EXPECT_LE(counts_[Checkpoint::beforeToken], 5);

  auto zeroNorm = dir_ / "stop.gguf";
  testing::writeTinyLlamaModel(zeroNorm, {.zeroOutputNorm = true});
  observe();
  EXPECT_EQ(service_.generate("s", "hello", zeroNorm, 50).error(), Gemma4InferenceError::emptyResponse);
  EXPECT_EQ(counts_[Checkpoint::beforeToken], 1);
  EXPECT_EQ(service_.generate("s", "hello", model_, 0).error(), Gemma4InferenceError::emptyResponse);
  EXPECT_EQ(service_.generate("s", "hello", model_, -3).error(), Gemma4InferenceError::emptyResponse);
}

TEST_F(Gemma4InferenceServiceTest, CancellationAtEachPointDiscardsTheRequestAndKeepsTheModel) {
  auto expected = service_.generate("s", std::string(1100, 'y'), model_, 6);
  ASSERT_TRUE(expected);
  const std::pair<Checkpoint, int> points[] = {{Checkpoint::beforeLoading, 1},
                                               {Checkpoint::beforePromptChunk, 1},
                                               {Checkpoint::beforePromptChunk, 2},
                                               {Checkpoint::beforeToken, 1},
                                               {Checkpoint::beforeToken, 3}};
  for (auto point : points) {
    stop_ = std::stop_source();
    observe(point);
    auto result = service_.generate("s", std::string(1100, 'y'), model_, 6, stop_.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Gemma4InferenceError::cancelled);
    EXPECT_EQ(service_.loadedModelPath(), model_.string());
    EXPECT_EQ(service_.contextCapacity(), 2048);
    // The next request on the same model and context gives the same answer as before.
    auto again = service_.generate("s", std::string(1100, 'y'), model_, 6);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *expected);
  }
  stop_ = std::stop_source();
  stop_.request_stop();
  EXPECT_EQ(service_.prewarm(model_, stop_.get_token()).error(), Gemma4InferenceError::cancelled);
}

// Whether a request for the engine made now has to wait: a probe thread asks for it, and we
// watch until the probe either finishes or sleeps on the engine's lock. The caller joins the
// probe once the engine is free.
struct EngineProbe {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread thread;
};

bool engineIsHeld(Gemma4InferenceService& service, EngineProbe& probe) {
  probe.thread = std::thread([&] {
    probe.tid = static_cast<pid_t>(::gettid());
    (void)service.contextCapacity();
    probe.done = true;
  });
  while (probe.tid.load() == 0) std::this_thread::yield();
  auto path = "/proc/self/task/" + std::to_string(probe.tid.load()) + "/stat";
  while (!probe.done.load()) {
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
    std::this_thread::yield();
  }
  return false;
}

TEST_F(Gemma4InferenceServiceTest, OverLongRequestsAreRefusedBeforeTheModelIsTouched) {
  auto missing = dir_ / "missing.gguf";  // generation would report the missing file instead
  VoiceConversation notesTooLong;
  notesTooLong.notes = std::string(2001, 'n');
  const std::vector<GemmaConductorAllowedAction> tooMany(65, {"id", "title", "target"});
  observe();
  const Gemma4InferenceService::Result<std::string> results[] = {
      service_.polish(std::string(4001, 'x'), "en", {}, "", missing),
      service_.translate(std::string(4001, 'x'), "en", "fr", {}, missing),
      service_.selectConductorActionID("open notes", "en", tooMany, missing, {}),
      service_.selectConductorActionID(std::string(513, 'x'), "en", {{"id", "t", "g"}}, missing, {}),
      service_.respond(std::string(4001, 'x'), VoiceConversation{}, "en", missing, {}),
      service_.respond("q", notesTooLong, "en", missing, {}),
  };
  for (const auto& r : results) EXPECT_EQ(r.error(), Gemma4InferenceError::inputTooLong);
  EXPECT_TRUE(counts_.empty());
  // At the limit the request goes on to the model.
  EXPECT_EQ(service_.polish(std::string(4000, 'x'), "en", {}, "", missing).error(),
            Gemma4InferenceError::modelUnavailable);
}

TEST_F(Gemma4InferenceServiceTest, EachPromptReachesTheModelWithItsBudget) {
  // The model ends its turn at once, so each request decodes its prompt and samples one token.
  auto zeroNorm = dir_ / "stop.gguf";
  testing::writeTinyLlamaModel(zeroNorm, {.zeroOutputNorm = true});
  std::vector<GemmaConductorAllowedAction> actions = {{"app.notes", "Open Notes", "Notes"}};
  std::string dictation(1200, 'x');  // budgets: polish 1024, translation 1536
  auto expectCapacity = [&](const Gemma4InferenceService::Result<std::string>& result, std::int64_t capacity) {
    EXPECT_EQ(result.error(), Gemma4InferenceError::emptyResponse);
    EXPECT_EQ(service_.contextCapacity(), capacity);
    service_.unload();
  };
  observe();
  expectCapacity(service_.selectConductorActionID("open notes", "en-US", actions, zeroNorm, {}), 2048);
  expectCapacity(service_.polish(dictation, "en-US", {"ACME"}, "", zeroNorm), 4096);  // about 2000 prompt tokens + 1024
  expectCapacity(service_.translate(dictation, "en-US", "ja-JP", {}, zeroNorm),
                 4096);  // about 2200 prompt tokens + 1536
  expectCapacity(service_.respond("hello", VoiceConversation{}, "en-US", zeroNorm, {}), 2048);
  EXPECT_EQ(counts_[Checkpoint::beforeToken], 4);
}

TEST_F(Gemma4InferenceServiceTest, RespondHoldsTheEngineAcrossItsAttempts) {
  auto zeroNorm = dir_ / "stop.gguf";
  testing::writeTinyLlamaModel(zeroNorm, {.zeroOutputNorm = true});
  // Past excerpts that overflow the prompt at 12000 bytes and fit at 6000.
  VoiceConversation conversation;
  for (int i = 0; i < 40; ++i)
    conversation.turns.push_back(
        {Uuid::random(), VoiceConversationClock::now(), "q " + std::string(600, 'q'), "a " + std::string(900, 'a')});
  auto first = GemmaPrompts::chat("Why?", conversation, "en", 12000);
  auto second = GemmaPrompts::chat("Why?", conversation, "en", 6000);
  ASSERT_GT(promptTokens(first->system, first->user) + first->maximumResponseTokens, 8192);
  ASSERT_LE(promptTokens(second->system, second->user) + second->maximumResponseTokens, 8192);

  // Before each attempt, another request for the engine must have to wait.
  std::vector<bool> heldBeforeAttempt;
  std::list<EngineProbe> probes;
  service_.setCheckpointObserver([&](Checkpoint point) {
    if (point == Checkpoint::beforeChatAttempt)
      heldBeforeAttempt.push_back(engineIsHeld(service_, probes.emplace_back()));
  });
  auto answer = service_.respond("Why?", conversation, "en", zeroNorm, {});
  for (auto& probe : probes) probe.thread.join();
  // The second attempt fitted and ran; the model then ended its turn at once.
  EXPECT_EQ(answer.error(), Gemma4InferenceError::emptyResponse);
  EXPECT_EQ(heldBeforeAttempt, (std::vector<bool>{true, true}));
}

TEST_F(Gemma4InferenceServiceTest, RespondStopsBeforeAnAttemptWhenCancelled) {
  observe(std::pair{Checkpoint::beforeChatAttempt, 1});
  EXPECT_EQ(service_.respond("Why?", VoiceConversation{}, "en", model_, stop_.get_token()).error(),
            Gemma4InferenceError::cancelled);
  EXPECT_EQ(counts_[Checkpoint::beforeLoading], 0);
}

TEST_F(Gemma4InferenceServiceTest, UnloadFreesEverything) {
  ASSERT_TRUE(service_.prewarm(model_));
  service_.unload();
  EXPECT_EQ(service_.loadedModelPath(), std::nullopt);
  EXPECT_EQ(service_.contextCapacity(), 0);
  EXPECT_EQ(service_.modelIdentity(), nullptr);
}

TEST(Gemma4RealModel, AnswersAQuestion) {
  const char* path = std::getenv("KIVVOICE_GEMMA_MODEL");
  if (!path || !*path) GTEST_SKIP() << "KIVVOICE_GEMMA_MODEL names no model file";
  Gemma4InferenceService service;
  auto answer = service.generate("Answer with one word.", "What is the capital of France?", path, 16);
  ASSERT_TRUE(answer) << localizedDescription(answer.error());
  EXPECT_NE(answer->find("Paris"), std::string::npos) << *answer;
}

TEST(Gemma4InferenceErrorText, EachCaseHasItsSentence) {
  EXPECT_EQ(localizedDescription(Gemma4InferenceError::modelUnavailable), "Download Gemma 4 before using local AI.");
  EXPECT_EQ(localizedDescription(Gemma4InferenceError::emptyResponse), "Gemma 4 returned no text.");
}

}  // namespace
}  // namespace kiv
