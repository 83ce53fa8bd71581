// The session controller's local model runtimes over the real engines: the real file managers
// verify tiny models that the test writes; the real polish service loads the language model into
// the real engine and unloads it again, and the real Whisper runtime meets a speech model that
// passed its check but cannot be loaded.
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/SimulatedAppPlatform.h"
#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"
#include "KivVeskVoice/LocalModel/tests/TinyLlamaModel.h"
#include "KivVeskVoice/Settings/VoiceLocalAIPane.h"
#include "KivVeskVoice/Settings/WhisperLocalModelPane.h"
#include "KivVeskVoice/Shell/VoiceAppControllingInputs.h"
#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "KivVeskVoice/Whisper/tests/ScriptedWhisperRuntime.h"
#include "common/ManualExecutor.h"
#include "common/Sha256.h"
#include "platform/sim/SimulatedAudioEngine.h"
#include "speechruntime/tests/WhisperTestModel.h"
#include "textcore/VoiceL10n.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedSystemLanguageModel.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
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

// The generated speech model, cut short: whisper.cpp cannot load it, yet the catalog is pinned to
// exactly these bytes, so it passes its check as a model too large for the memory, or one the
// library cannot read, would.
TEST_F(VoiceAppModelControllerEngineTest, ASpeechModelThatPassesItsCheckButCannotBeLoadedIsNeverShownReady) {
  const auto generated = folder / "generated.bin";
  kiv::test::writeWhisperTestModel(generated);
  const std::string whole = contentOf(generated);
  const std::string damaged = whole.substr(0, whole.size() / 2);
  const nlohmann::json pin = {{"revision", "0123456789abcdef0123456789abcdef01234567"},
                              {"byteCount", static_cast<std::int64_t>(damaged.size())},
                              {"sha256", sha256Hex(damaged)}};
  nlohmann::json catalog = {{"host", "models.example"}, {"owner", "kivtest"}, {"licenseHost", "models.example"}};
  for (const char* id : {"base-q5-1-multilingual", "small-q5-1-multilingual", "large-v3-turbo-q5-0-multilingual"})
    catalog["models"][id] = pin;
  ASSERT_TRUE(writeFileAtomically(folder / std::string(WhisperModelCatalog::kResourceName), catalog.dump()));

  struct Reading {
    std::string language;
    std::string status;
    std::string engineLine;
    std::string localAIFailure;
  };
  const Reading readings[] = {
      {"en", "Whisper could not load the verified local model.",
       "Whisper \u00B7 Recommended \u00B7 Whisper Small Q5 \u00B7 could not be loaded",
       "Whisper could not load this verified model. Remove it and download it again, or choose a smaller model."},
      {"ja",
       "Whisper \u3067\u691C\u8A3C\u6E08\u307F\u306E\u30ED\u30FC\u30AB\u30EB\u30E2\u30C7\u30EB\u3092\u8AAD"
       "\u307F\u8FBC\u3081\u307E\u305B\u3093\u3067\u3057\u305F\u3002",
       "Whisper \u00B7 \u304A\u3059\u3059\u3081 \u00B7 Whisper Small Q5 \u00B7 \u8AAD\u307F\u8FBC\u3081\u307E"
       "\u305B\u3093",
       "Whisper \u306F\u3053\u306E\u691C\u8A3C\u6E08\u307F\u30E2\u30C7\u30EB\u3092\u8AAD\u307F\u8FBC\u3081"
       "\u307E\u305B\u3093\u3067\u3057\u305F\u3002\u30E2\u30C7\u30EB\u3092\u524A\u9664\u3057\u3066\u3082"
       "\u3046\u4E00\u5EA6\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9\u3059\u308B\u304B\u3001\u3088\u308A\u5C0F"
       "\u3055\u3044\u30E2\u30C7\u30EB\u3092\u9078\u3093\u3067\u304F\u3060\u3055\u3044\u3002"},
  };
  const auto resources = std::filesystem::path(KIV_SOURCE_DIR) / "KivVeskVoice" / "Resources";
  for (const auto& reading : readings) {
    SCOPED_TRACE(reading.language);
    // The program's language is chosen at its start.
    ASSERT_TRUE(VoiceL10n::loadTable(VoiceL10n::tablePath(resources, reading.language).string()));
    const auto models = folder / ("Whisper-" + reading.language);
    auto p = testing::simulatedAppPlatform(folder, std::make_shared<WhisperInferenceRuntime>(executor));
    p.whisperModelsDirectory = models;
    auto* audio = static_cast<SimulatedAudioEngine*>(p.audioEngine.get());
    VoiceAppModelController controller(executor, store, Json::object(), folder, std::move(p));
    VoiceAppModel& model = controller.model();
    VoiceLocalAIServices& services = *controller.localAIServices();
    WhisperModelManager& whisper = services.whisperModelManager;
    ASSERT_TRUE(createPrivateDirectory(models));
    ASSERT_TRUE(
        writeFileAtomically(models / whisper.descriptorsByID().at(whisper.selectedModelID()).fileName, damaged));
    whisper.refreshSelected();

    ASSERT_TRUE(testsupport::pumpUntil(executor, [&] { return model.speechModelLoadFailure().has_value(); }, 60s))
        << "the file: " << describe(whisper.state(whisper.selectedModelID()));
    EXPECT_EQ(whisper.state(whisper.selectedModelID()), WhisperModelState(WhisperModelState::Ready{}))
        << "the file itself passed its check";

    // The start-up failure, in the status of the Overview, with the sentence the card gave.
    const auto hero = VoiceHeroCardModel::make(contentInputs(controller));
    EXPECT_EQ(hero.statusTitle, reading.status);
    EXPECT_EQ(hero.statusColor, VoiceColor::orange);
    EXPECT_FALSE(hero.dictationTile.isReady);
    // Local AI: the model needs attention, with what to do, and is neither loading nor ready.
    const auto pane = VoiceLocalAIPane(services, /*isOnboarding=*/false).model();
    EXPECT_TRUE(pane.speechModelCannotLoad);
    const auto card = WhisperLocalModelPane(whisper).model(pane.isBusy, pane.speechRecognitionEngineTitle,
                                                           pane.speechModelCannotLoad);
    EXPECT_EQ(card.engineLine.text, reading.engineLine);
    EXPECT_EQ(card.failureMessage, reading.localAIFailure);
    EXPECT_EQ(card.state, modelFileStateLabel(WhisperModelState::Failed{}));

    // A press says so at once and records nothing.
    model.startDictation();
    executor.runUntilIdle();
    EXPECT_EQ(audio->startCount(), 0);
    EXPECT_EQ(model.sessionState(), VoiceSessionState(VoiceSessionState::Idle{}));
    EXPECT_EQ(model.overlayController().state().transcript(), reading.status);
  }
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
