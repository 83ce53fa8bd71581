// The polish and translation service over the real engine and a tiny model that the test
// writes itself.
#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"
#include "KivVeskVoice/LocalModel/VoicePolishService.h"

#include "TinyModelFolder.h"
#include "common/ManualExecutor.h"
#include "platform/linux/LinuxSystemLanguageModel.h"
#include "platform/sim/SimulatedSystemLanguageModel.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Engine = VoicePolishService::PolishEngine;
using PolishResult = VoicePolishService::PolishResult;

class VoicePolishServiceEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeFolderWithTinyModel("kiv-polish-");
    model_ = dir_ / "tiny.gguf";
    system_.setSupportedLocales({"en-US"});
    system_.setAnswer("System text.");
  }
  void TearDown() override {
    engine_.unload();
    std::filesystem::remove_all(dir_);
  }

  template <class T>
  VoicePolishService::Result<T> await(std::optional<VoicePolishService::Result<T>>& slot) {
    EXPECT_TRUE(testsupport::pumpUntil(main_, [&] { return slot.has_value(); }, 120s));
    return slot.value_or(std::unexpected(VoicePolishFailure{VoicePolishError::unavailable}));
  }

  VoicePolishService::Result<PolishResult> polish(VoicePolishService& service, std::filesystem::path url) {
    std::optional<VoicePolishService::Result<PolishResult>> out;
    service.polish("so um the build is green", "en-US", {"ACME"}, "", url, [&](auto r) { out = std::move(r); });
    return await(out);
  }

  std::filesystem::path dir_, model_;
  ManualExecutor main_;
  Gemma4InferenceService engine_;
  SimulatedSystemLanguageModel system_;
};

TEST_F(VoicePolishServiceEngineTest, PolishGoesThroughTheEngine) {
  VoicePolishService service(main_, engine_, system_);
  auto result = polish(service, model_);
  ASSERT_TRUE(result) << result.error().localizedDescription();
  EXPECT_EQ(result->engine, Engine::gemma4);
  EXPECT_EQ(result->fallbackNote, std::nullopt);
  EXPECT_FALSE(result->text.empty());
  EXPECT_EQ(engine_.loadedModelPath(), model_.string());
  EXPECT_TRUE(system_.requests().empty());
}

TEST_F(VoicePolishServiceEngineTest, AMissingOrBrokenFileFallsBackToTheSystemModel) {
  VoicePolishService service(main_, engine_, system_);
  auto broken = dir_ / "broken.gguf";
  std::ofstream(broken) << "GGUF but not really a model";
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir_ / "missing.gguf", "Download Gemma 4 before using local AI."},
      {broken, "Gemma 4 could not be loaded on this Mac."},
  };
  for (const auto& [url, note] : cases) {
    EXPECT_EQ(polish(service, url), (PolishResult{"System text.", Engine::appleFoundationModels, note})) << url;
  }
  EXPECT_EQ(system_.requests().size(), 2u);

  // Translation has no fallback.
  std::optional<VoicePolishService::Result<std::string>> translated;
  service.translate("hello", "en-US", "ja-JP", {}, dir_ / "missing.gguf", [&](auto r) { translated = std::move(r); });
  EXPECT_EQ(await(translated), std::unexpected(VoicePolishFailure{Gemma4InferenceError::modelUnavailable}));
  EXPECT_EQ(system_.requests().size(), 2u);
}

TEST_F(VoicePolishServiceEngineTest, OnLinuxAMissingFileGivesTheEnginesError) {
  LinuxSystemLanguageModel linuxModel;
  VoicePolishService service(main_, engine_, linuxModel);
  EXPECT_EQ(polish(service, dir_ / "missing.gguf"),
            std::unexpected(VoicePolishFailure{Gemma4InferenceError::modelUnavailable}));
}

TEST_F(VoicePolishServiceEngineTest, PrewarmLoadsAndUnloadFrees) {
  VoicePolishService service(main_, engine_, system_);
  std::optional<VoicePolishService::Result<void>> warmed;
  service.prewarmGemma(model_, [&](auto r) { warmed = r; });
  EXPECT_EQ(await(warmed), (VoicePolishService::Result<void>{}));
  EXPECT_EQ(engine_.loadedModelPath(), model_.string());
  EXPECT_EQ(engine_.contextCapacity(), 2048);

  bool unloaded = false;
  service.unloadGemma([&] { unloaded = true; });
  EXPECT_TRUE(testsupport::pumpUntil(main_, [&] { return unloaded; }, 60s));
  EXPECT_EQ(engine_.loadedModelPath(), std::nullopt);
}

TEST(VoicePolishServiceRealModel, PolishesASentence) {
  const char* path = std::getenv("KIVVOICE_GEMMA_MODEL");
  if (!path || !*path) GTEST_SKIP() << "KIVVOICE_GEMMA_MODEL names no model file";
  ManualExecutor main;
  LinuxSystemLanguageModel linuxModel;
  VoicePolishService service(main, Gemma4InferenceService::shared(), linuxModel);
  std::optional<VoicePolishService::Result<PolishResult>> out;
  service.polish("um so the meeting is uh moved to friday", "en-US", {}, "", std::filesystem::path(path),
                 [&](auto r) { out = std::move(r); });
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return out.has_value(); }, 600s));
  ASSERT_TRUE(*out) << out->error().localizedDescription();
  EXPECT_EQ((*out)->engine, Engine::gemma4);
  EXPECT_NE((*out)->text.find("riday"), std::string::npos) << (*out)->text;
  Gemma4InferenceService::shared().unload();
}

}  // namespace
}  // namespace kiv
