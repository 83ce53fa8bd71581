// The session controller's local model runtime over the real engine: the real file manager
// verifies a tiny model that the test writes, and the real polish service loads it into the
// real engine and unloads it again.
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/SimulatedAppPlatform.h"
#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"
#include "KivVeskVoice/LocalModel/tests/TinyLlamaModel.h"
#include "KivVeskVoice/Whisper/tests/ScriptedWhisperRuntime.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedSystemLanguageModel.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// The real engine, with a count of the unloads that reached it.
class CountingEngine final : public GemmaDictationRewriting {
 public:
  explicit CountingEngine(Gemma4InferenceService& engine) : engine_(engine) {}
  std::expected<void, Gemma4InferenceError> prewarm(const std::filesystem::path& modelURL,
                                                    std::stop_token cancel) override {
    return engine_.prewarm(modelURL, std::move(cancel));
  }
  void unload() override {
    engine_.unload();
    unloads.fetch_add(1);
  }
  std::expected<std::string, Gemma4InferenceError> polish(const std::string& dictation, const std::string& locale,
                                                          const std::vector<std::string>& tokens,
                                                          const std::string& instructions,
                                                          const std::filesystem::path& modelURL,
                                                          std::stop_token cancel) override {
    return engine_.polish(dictation, locale, tokens, instructions, modelURL, std::move(cancel));
  }
  std::expected<std::string, Gemma4InferenceError> translate(const std::string& dictation, const std::string& source,
                                                             const std::string& target,
                                                             const std::vector<std::string>& tokens,
                                                             const std::filesystem::path& modelURL,
                                                             std::stop_token cancel) override {
    return engine_.translate(dictation, source, target, tokens, modelURL, std::move(cancel));
  }
  std::atomic<int> unloads{0};

 private:
  Gemma4InferenceService& engine_;
};

std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class VoiceAppModelControllerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-controller-engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    engine.unload();
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  ManualExecutor executor;
  InMemoryPreferencesStore store;
  Gemma4InferenceService engine;
  CountingEngine counting{engine};
};

TEST_F(VoiceAppModelControllerEngineTest, AVerifiedFileIsLoadedForRealAndUnloadedWhenItGoes) {
  // The installed file under its fixed name, and the pin that vouches for it.
  const auto models = folder / "Gemma4E2B";
  ASSERT_TRUE(createPrivateDirectory(models));
  const auto file = models / "gemma-4-E2B_q4_0-it.gguf";
  testing::writeTinyLlamaModel(file);
  ASSERT_TRUE(testing::writeGemmaPin(folder, contentOf(file)));
  // A polished dictation needs the model, so it is loaded as soon as its file is verified.
  store.set("voice.fidelity.v5", std::string("polished"));

  auto p = testing::simulatedAppPlatform(folder, std::make_shared<testing::ScriptedWhisperRuntime>());
  p.gemma = &counting;
  p.systemLanguageModel = std::make_unique<SimulatedSystemLanguageModel>();
  VoiceAppModelController controller(executor, store, Json::object(), folder, std::move(p));
  VoiceAppModel& model = controller.model();

  ASSERT_TRUE(testsupport::pumpUntil(
      executor, [&] { return model.gemmaRuntimeState() == GemmaRuntimeState(GemmaRuntimeState::Active{}); }, 120s))
      << "the file: " << describe(controller.gemmaModel().state());
  EXPECT_EQ(engine.loadedModelPath(), file.string());
  EXPECT_EQ(engine.contextCapacity(), 2048) << "the first rewrite finds its context made";
  EXPECT_TRUE(model.isPolishAvailable());

  const int unloadsBefore = counting.unloads.load();
  controller.gemmaModel().removeModel();
  ASSERT_TRUE(testsupport::pumpUntil(executor, [&] { return counting.unloads.load() > unloadsBefore; }, 60s));
  EXPECT_EQ(model.gemmaRuntimeState(), GemmaRuntimeState(GemmaRuntimeState::Unavailable{}));
  EXPECT_EQ(engine.loadedModelPath(), std::nullopt);
}

}  // namespace
}  // namespace kiv
