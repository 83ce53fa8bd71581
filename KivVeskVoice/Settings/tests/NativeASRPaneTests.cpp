// The speech engine section: the engine block over the gate, the selection and the hint; the
// action row over working, progress, a ready model and busy; the language warning; and the
// pane's calls into a real engine manager, whose "older system" is its simulated query.
#include "KivVeskVoice/Settings/NativeASRPane.h"

#include "KivVeskVoice/Settings/tests/FakeLocalAIController.h"
#include "common/ManualExecutor.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedDownloadSession.h"
#include "platform/sim/SimulatedOperatingSystemVersionQuery.h"
#include "common/Sha256.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Model = NativeASRSettingsModel;
using Block = Model::EngineBlock;
using Kind = VoiceModelFileProgress::Kind;

const std::string kTooOld = "Experimental engines require macOS 15 or later.";
const std::string kHint = "Uses the selected Whisper model below, or Apple Speech when no Whisper model is installed.";

NativeASRSettingsInputs parakeet() {
  NativeASRSettingsInputs in;
  in.selection = NativeASREngine::parakeet;
  in.status = "Download the model to use this engine.";
  in.sizeLabel = "2.47 GB";
  in.selectedLanguageIdentifier = "ja-JP";
  return in;
}

TEST(NativeASRSettingsModel, EngineBlockFollowsGateSelectionAndHint) {
  struct Case {
    const char* name;
    bool meets;
    NativeASREngine selection;
    bool hint;
    Block block;
    std::string text;
  };
  const Case cases[] = {
      {"standard with hint", true, NativeASREngine::standard, true, Block::standardHint, kHint},
      {"standard in onboarding", true, NativeASREngine::standard, false, Block::nothing, ""},
      {"parakeet", true, NativeASREngine::parakeet, true, Block::experimental,
       "Experimental \u00B7 Japanese input only. Models run locally with no per-use API fee. Downloads need an "
       "internet connection."},
      {"parakeet in onboarding", true, NativeASREngine::parakeet, false, Block::experimental,
       "Experimental \u00B7 Japanese input only. Models run locally with no per-use API fee. Downloads need an "
       "internet connection."},
      {"older system, standard", false, NativeASREngine::standard, true, Block::systemTooOld, kTooOld},
      {"older system, parakeet", false, NativeASREngine::parakeet, false, Block::systemTooOld, kTooOld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = parakeet();
    in.meetsMinimumSystem = c.meets;
    in.selection = c.selection;
    in.showsStandardHint = c.hint;
    const auto m = Model::make(in);
    EXPECT_EQ(m.engineBlock, c.block);
    EXPECT_EQ(m.text, c.text);
    // The status row exists, even empty, exactly in the experimental block.
    EXPECT_EQ(m.status, c.block == Block::experimental ? in.status : "");
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_EQ(m.rows[0], (Model::PickerRow{NativeASREngine::standard, "Whisper / Apple", true}));
    EXPECT_EQ(m.rows[1], (Model::PickerRow{NativeASREngine::parakeet, "Parakeet Japanese \u00B7 Experimental", c.meets}));
  }
}

TEST(NativeASRSettingsModel, ActionRowFollowsWorkingProgressReadyModelAndBusy) {
  struct Case {
    const char* name;
    bool working;
    std::optional<double> progress;
    bool ready;
    bool busy;
    bool pickerEnabled;
    Model::ActionRow row;
  };
  const VoiceSettingsButton cancel{"Cancel", false, true};
  const VoiceSettingsButton download{"Download and use model \u00B7 2.47 GB", true, true};
  const VoiceSettingsButton verify{"Verify and prepare", false, true};
  const VoiceSettingsButton downloadOff{"Download and use model \u00B7 2.47 GB", true, false};
  const VoiceSettingsButton verifyOff{"Verify and prepare", false, false};
  const VoiceModelFileProgress spinner{Kind::spinner, 0, 1, {}};
  const Case cases[] = {
      {"working without progress", true, std::nullopt, false, false, false, {true, spinner, cancel, {}, {}}},
      {"working with progress", true, 0.25, false, false, false, {true, {Kind::bar, 0.25, 1, {}}, cancel, {}, {}}},
      // "Cancel" stays available while the session is busy.
      {"working while busy", true, 0.5, false, true, false, {true, {Kind::bar, 0.5, 1, {}}, cancel, {}, {}}},
      {"idle, no model", false, std::nullopt, false, false, true, {false, {}, {}, download, verify}},
      {"idle, ready model", false, std::nullopt, true, false, true, {false, {}, {}, {}, verify}},
      {"idle, no model, busy", false, std::nullopt, false, true, false, {false, {}, {}, downloadOff, verifyOff}},
      {"idle, ready model, busy", false, std::nullopt, true, true, false, {false, {}, {}, {}, verifyOff}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = parakeet();
    in.isWorking = c.working;
    in.progress = c.progress;
    in.hasReadyModel = c.ready;
    in.isBusy = c.busy;
    const auto m = Model::make(in);
    EXPECT_EQ(m.actions, c.row);
    EXPECT_EQ(m.pickerIsEnabled, c.pickerEnabled);
  }
  // No model offered: the size label the manager gives for nothing.
  auto in = parakeet();
  in.sizeLabel = "Zero KB";
  EXPECT_EQ(Model::make(in).actions.download->title, "Download and use model \u00B7 Zero KB");
}

TEST(NativeASRSettingsModel, LanguageWarningOnlyForParakeetWithAnotherLanguage) {
  struct Case {
    NativeASREngine selection;
    std::string language;
    bool busy;
    bool warns;
  };
  const Case cases[] = {
      {NativeASREngine::parakeet, "ja-JP", false, false}, {NativeASREngine::parakeet, "ja", false, false},
      {NativeASREngine::parakeet, "en-US", false, true},  {NativeASREngine::parakeet, "en-US", true, true},
      {NativeASREngine::parakeet, "JA-jp", false, true},  {NativeASREngine::parakeet, "", false, true},
      {NativeASREngine::standard, "en-US", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    auto in = parakeet();
    in.selection = c.selection;
    in.selectedLanguageIdentifier = c.language;
    in.isBusy = c.busy;
    const auto m = Model::make(in);
    ASSERT_EQ(m.languageWarning.has_value(), c.warns);
    if (!c.warns) continue;
    EXPECT_EQ(m.languageWarning->label,
              (VoiceLabelModel{"This engine needs Japanese as the recognition language.", "exclamationmark.triangle",
                               VoiceColor::orange}));
    EXPECT_EQ(m.languageWarning->fix, (VoiceSettingsButton{"Use Japanese for recognition", false, !c.busy}));
  }
}

// A real engine manager over a temporary folder and a catalog of one small file; downloads go
// to a scripted session, and the test counts whether one is made.
class NativeASRPaneTest : public ::testing::Test {
 protected:
  void make() {
    const std::string revision = "89abcdef0123456789abcdef0123456789abcdef";
    const std::string content(64, 'm');
    writeFile(folder / "resources" / "WhisperModelCatalog.json", R"({"host": "localhost", "owner": "owner"})");
    writeFile(folder / "resources" / "NativeASRCatalog.json",
              R"([{"id": "parakeet", "revision": ")" + revision + R"(", "files": [{"path": "encoder.bin", )" +
                  R"("url": "https://localhost/owner/repo/resolve/)" + revision + R"(/encoder.bin", "bytes": 64, )" +
                  R"("sha256": ")" + sha256Hex(content) + R"("}]}])");
    // A worker program stands where the engine would find one: without it the engine cannot
    // run here and cannot be chosen. It is never asked anything in these tests.
    writeFile(folder / "worker", "#!/bin/sh\nexit 1\n");
    fs::permissions(folder / "worker", fs::perms::owner_all);
    manager = std::make_unique<NativeASRManager>(
        main, defaults,
        NativeASRManager::Options{
            .resourceDirectory = folder / "resources",
            .root = folder / "models",
            .workerExecutable = folder / "worker",
            .system = &system,
            .capacity = [](const fs::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); },
            .makeDownloadSession = [this](Executor& e, DownloadDelegate& d, DownloadConfiguration c) {
              ++sessionsMade;
              return std::make_unique<SimulatedDownloadSession>(e, d, c.temporaryDirectory);
            }});
    pane = std::make_unique<NativeASRPane>(controller, *manager);
    main.runUntilIdle();
  }
  static void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  kiv::testing::TempFolder folder;
  SimulatedOperatingSystemVersionQuery system{{15, 0, 0}};
  kiv::testing::FakeLocalAIController controller;
  int sessionsMade = 0;
  std::unique_ptr<NativeASRManager> manager;
  std::unique_ptr<NativeASRPane> pane;
};

TEST_F(NativeASRPaneTest, ChoosingTheEngineStoresItAndChecksWithoutDownloading) {
  make();
  pane->select(NativeASREngine::parakeet);
  main.runUntilIdle();
  EXPECT_EQ(manager->selection(), NativeASREngine::parakeet);
  EXPECT_EQ(defaults.stringValue(NativeASREngines::selectionKey), "parakeet");
  EXPECT_EQ(sessionsMade, 0);
  const auto m = pane->model(true);
  EXPECT_EQ(m.engineBlock, Block::experimental);
  EXPECT_EQ(m.status, "Download the model to use this engine.");

  pane->select(NativeASREngine::standard);
  main.runUntilIdle();
  EXPECT_EQ(defaults.stringValue(NativeASREngines::selectionKey), "standard");
  EXPECT_EQ(pane->model(true).engineBlock, Block::standardHint);
  EXPECT_EQ(manager->status(), "");
}

TEST_F(NativeASRPaneTest, OlderSystemDisablesTheExperimentalRowSoChoosingItDoesNothing) {
  system.running = {14, 7, 1};
  make();
  const auto m = pane->model(true);
  EXPECT_FALSE(m.rows[1].isEnabled);
  EXPECT_EQ(m.engineBlock, Block::systemTooOld);
  pane->select(NativeASREngine::parakeet);
  main.runUntilIdle();
  EXPECT_EQ(manager->selection(), NativeASREngine::standard);
  EXPECT_FALSE(defaults.contains(NativeASREngines::selectionKey));
}

TEST_F(NativeASRPaneTest, BusySessionBlocksThePickerAndTheFixWhileTheFixSetsJapanese) {
  make();
  controller.busy = true;
  pane->select(NativeASREngine::parakeet);
  pane->useJapaneseForRecognition();
  EXPECT_EQ(manager->selection(), NativeASREngine::standard);
  EXPECT_TRUE(controller.calls.empty());

  controller.busy = false;
  pane->select(NativeASREngine::parakeet);
  main.runUntilIdle();
  ASSERT_TRUE(pane->model(true).languageWarning);
  pane->useJapaneseForRecognition();
  EXPECT_EQ(controller.language, "ja-JP");
  EXPECT_FALSE(pane->model(true).languageWarning);
}

TEST_F(NativeASRPaneTest, DownloadButtonStartsTheDownloadAndCancelStopsIt) {
  make();
  pane->select(NativeASREngine::parakeet);
  main.runUntilIdle();
  ASSERT_EQ(manager->status(), "Download the model to use this engine.");
  EXPECT_EQ(pane->model(true).actions.download->title, "Download and use model \u00B7 64 bytes");

  controller.busy = true;
  pane->downloadAndUse();
  main.runUntilIdle();
  EXPECT_EQ(sessionsMade, 0);

  controller.busy = false;
  pane->downloadAndUse();
  main.runUntilIdle();
  EXPECT_EQ(sessionsMade, 1);
  ASSERT_TRUE(manager->isWorking());
  auto m = pane->model(true);
  EXPECT_FALSE(m.pickerIsEnabled);
  ASSERT_TRUE(m.actions.cancel);
  EXPECT_TRUE(m.actions.cancel->isEnabled);

  pane->cancel();
  main.runUntilIdle();
  EXPECT_FALSE(manager->isWorking());
  EXPECT_EQ(pane->model(true).status, "Canceled. You can retry or select Whisper.");
}

}  // namespace
}  // namespace kiv
