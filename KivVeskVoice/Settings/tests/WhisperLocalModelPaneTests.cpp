// The Whisper section: its button table over the selected model's state, the busy flag and a
// running download; the picker; the footer of the selected model; and the pane's calls into a
// real manager with models written by the test.
#include "KivVeskVoice/Settings/WhisperLocalModelPane.h"

#include "KivVeskVoice/Whisper/tests/WhisperTestModels.h"
#include "common/ManualExecutor.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using WhisperPaneModel = WhisperLocalModelSettingsModel;
using WhisperPaneAction = WhisperPaneModel::PrimaryAction;
using S = WhisperModelState;
using kiv::testing::testCatalog;
using kiv::testing::testModelContent;

WhisperLocalModelSettingsInputs inputsFor(S state, bool busy = false, bool downloading = false) {
  WhisperLocalModelSettingsInputs in;
  in.descriptors = testCatalog("fast", "recommended", "high").all();
  in.selectedModelID = WhisperModelID::recommended;
  in.selectedState = std::move(state);
  in.isBusy = busy;
  in.isDownloadRunning = downloading;
  in.engineTitle = "Whisper \u00B7 Recommended \u00B7 Whisper Small Q5 \u00B7 active";
  return in;
}

TEST(WhisperLocalModelSettingsModel, PrimaryButtonPickerAndRemoveFollowStateBusyAndDownload) {
  struct Case {
    const char* name;
    S state;
    bool busy;
    bool downloading;
    VoiceSettingsButton primary;
    WhisperPaneAction action;
    bool pickerEnabled;
  };
  const VoiceSettingsButton download{"Download and use model", true, true};
  const VoiceSettingsButton downloadOff{"Download and use model", true, false};
  const Case cases[] = {
      {"not installed", S::NotInstalled{}, false, false, download, WhisperPaneAction::download, true},
      {"not installed, busy", S::NotInstalled{}, true, false, downloadOff, WhisperPaneAction::download, false},
      // Another model's download still runs: nothing new may start and the picker stays put.
      {"not installed, another download", S::NotInstalled{}, false, true, downloadOff, WhisperPaneAction::download,
       false},
      {"failed", S::Failed{"gone"}, false, false, download, WhisperPaneAction::download, true},
      {"downloading", S::Downloading{1, 2}, false, true, {"Cancel", false, true}, WhisperPaneAction::cancelDownload,
       false},
      {"downloading, busy", S::Downloading{1, 2}, true, true, {"Cancel", false, false},
       WhisperPaneAction::cancelDownload, false},
      {"checking", S::Checking{}, false, false, {"Checking\u2026", false, false}, WhisperPaneAction::none, true},
      {"verifying", S::Verifying{}, false, false, {"Checking\u2026", false, false}, WhisperPaneAction::none, true},
      {"ready", S::Ready{}, false, false, {"Verified", false, false}, WhisperPaneAction::none, true},
      {"ready, busy", S::Ready{}, true, false, {"Verified", false, false}, WhisperPaneAction::none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = WhisperPaneModel::make(inputsFor(c.state, c.busy, c.downloading));
    EXPECT_EQ(m.primaryButton, c.primary);
    EXPECT_EQ(m.primaryAction, c.action);
    EXPECT_EQ(m.pickerIsEnabled, c.pickerEnabled);
    EXPECT_EQ(m.state, modelFileStateLabel(c.state));
    EXPECT_EQ(m.progress, modelFileProgress(c.state));
    EXPECT_EQ(m.failureMessage, modelFileFailureMessage(c.state));
    // "Remove…" and the green engine line only for a ready model.
    EXPECT_EQ(m.removeButton, modelFileRemoveButton(c.state, c.busy));
    EXPECT_EQ(m.engineLine.color, c.state.is<S::Ready>() ? VoiceColor::green : VoiceColor::secondary);
    EXPECT_EQ(m.engineLine.text, inputsFor(c.state).engineTitle);
  }
}

// A verified model the runtime could not load needs attention: the card says so and what to do,
// and keeps "Remove…" for it. Any other state tells its own story.
TEST(WhisperLocalModelSettingsModel, AVerifiedModelThatCannotBeLoadedNeedsAttention) {
  auto in = inputsFor(S::Ready{});
  in.cannotLoad = true;
  const auto m = WhisperPaneModel::make(in);
  EXPECT_EQ(m.state, modelFileStateLabel(S::Failed{}));
  EXPECT_EQ(m.state.text, "Needs attention");
  EXPECT_EQ(m.failureMessage, "Whisper could not load this verified model. Remove it and download it again, or "
                              "choose a smaller model.");
  EXPECT_EQ(m.engineLine.color, VoiceColor::orange);
  EXPECT_EQ(m.removeButton, modelFileRemoveButton(S::Ready{}, false));
  EXPECT_EQ(m.primaryButton, (VoiceSettingsButton{"Verified", false, false}));

  auto downloading = inputsFor(S::Downloading{1, 2}, false, true);
  downloading.cannotLoad = true;  // the old file's failure does not speak for the download
  EXPECT_EQ(WhisperPaneModel::make(downloading).state, modelFileStateLabel(S::Downloading{1, 2}));
  EXPECT_EQ(WhisperPaneModel::make(downloading).failureMessage, std::nullopt);
}

TEST(WhisperLocalModelSettingsModel, PickerListsTheCatalogAndTheFooterDescribesTheSelectedModel) {
  auto in = inputsFor(S::Downloading{0, 1});
  const auto fast = in.descriptors[0];
  in.selectedModelID = WhisperModelID::fast;
  const auto m = WhisperPaneModel::make(in);
  ASSERT_EQ(m.rows.size(), 3u);
  EXPECT_EQ(m.rows[0], (WhisperPaneModel::PickerRow{WhisperModelID::fast, "Fast \u00B7 Whisper Base Q5"}));
  EXPECT_EQ(m.rows[1],
            (WhisperPaneModel::PickerRow{WhisperModelID::recommended, "Recommended \u00B7 Whisper Small Q5"}));
  EXPECT_EQ(m.rows[2], (WhisperPaneModel::PickerRow{WhisperModelID::highAccuracy,
                                                    "High Accuracy \u00B7 Whisper Large v3 Turbo Q5"}));
  EXPECT_EQ(m.selectedModelID, WhisperModelID::fast);
  EXPECT_EQ(m.title, "Fast \u00B7 Whisper Base Q5");
  EXPECT_EQ(m.header, "Whisper local speech models");
  EXPECT_EQ(m.downloadSize, modelFileDownloadSizeText(fast.expectedByteCount));
  EXPECT_EQ(m.officialModel, (VoiceSettingsLink{"Official model", fast.sourceURL}));
  EXPECT_EQ(m.license, (VoiceSettingsLink{"MIT license", fast.licenseURL}));
  EXPECT_FALSE(m.removalAlert);
  in.confirmsRemoval = true;
  EXPECT_EQ(WhisperPaneModel::make(in).removalAlert,
            (VoiceSettingsAlert{"Remove Whisper model?", "The selected Whisper model will be removed from this Mac.",
                                "Remove", "Cancel"}));
}

// A real manager over a temporary folder with the test catalog; no download session is ever
// made here, so nothing leaves the machine.
class WhisperLocalModelPaneTest : public ::testing::Test {
 protected:
  void make() {
    manager = std::make_unique<WhisperModelManager>(
        main, defaults, catalog,
        WhisperModelManager::Options{.modelsDirectory = models,
                                     .freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(1); },
                                     .makeDownloadSession = [this](Executor&, DownloadDelegate&, DownloadConfiguration) {
                                       ++sessionsMade;
                                       return std::unique_ptr<DownloadSession>();
                                     }});
    pane = std::make_unique<WhisperLocalModelPane>(*manager);
  }
  void install(const std::string& content) {
    fs::create_directories(models);
    std::ofstream(models / catalog.recommended().fileName, std::ios::binary) << content;
  }
  S state() const { return manager->state(WhisperModelID::recommended); }
  void settle() {
    main.runUntilIdle();
    ASSERT_TRUE(testsupport::pumpUntil(
        main, [&] { return !state().is<S::Checking>() && !state().is<S::Verifying>(); }, 20s));
  }

  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  kiv::testing::TempFolder folder;
  fs::path models = folder / "Whisper";
  std::string content = testModelContent(4096, 'w');
  WhisperModelCatalog catalog = testCatalog("fast", content, "high");
  int sessionsMade = 0;
  std::unique_ptr<WhisperModelManager> manager;
  std::unique_ptr<WhisperLocalModelPane> pane;
};

TEST_F(WhisperLocalModelPaneTest, RemovalAsksFirstAndOnlyTheAlertsRemoveDeletesTheSelectedModel) {
  install(content);
  make();
  settle();
  ASSERT_EQ(state(), S(S::Ready{}));
  const auto file = models / catalog.recommended().fileName;

  pane->requestRemoval(/*isBusy=*/true);
  EXPECT_FALSE(pane->confirmsRemoval());
  pane->requestRemoval(false);
  EXPECT_TRUE(pane->model(false, "").removalAlert);
  pane->cancelRemoval();
  EXPECT_FALSE(pane->model(false, "").removalAlert);
  EXPECT_TRUE(fs::exists(file));

  pane->requestRemoval(false);
  pane->confirmRemoval();
  EXPECT_FALSE(pane->confirmsRemoval());
  EXPECT_FALSE(fs::exists(file));
  const auto m = pane->model(false, "Apple Speech");
  EXPECT_EQ(m.state.text, "Not downloaded");
  EXPECT_EQ(m.primaryButton, (VoiceSettingsButton{"Download and use model", true, true}));
  EXPECT_EQ(m.engineLine.color, VoiceColor::secondary);
}

TEST_F(WhisperLocalModelPaneTest, PrimaryButtonDownloadsOnlyWhenEnabledAndChoosingAModelNeverDownloads) {
  make();
  settle();
  ASSERT_EQ(state(), S(S::NotInstalled{}));
  pane->select(WhisperModelID::fast);
  pane->select(WhisperModelID::recommended);
  EXPECT_EQ(manager->selectedModelID(), WhisperModelID::recommended);
  EXPECT_EQ(defaults.stringValue(WhisperModelManager::kSelectedModelKey), "small-q5-1-multilingual");
  EXPECT_EQ(sessionsMade, 0);

  pane->pressPrimary(/*isBusy=*/true);
  main.runUntilIdle();
  EXPECT_EQ(state(), S(S::NotInstalled{}));

  // Pressed for real: the manager checks the free space first and reports the shortage.
  pane->pressPrimary(false);
  main.runUntilIdle();
  ASSERT_TRUE(state().is<S::Failed>()) << describe(state());
  const auto m = pane->model(false, "");
  EXPECT_EQ(m.state.text, "Needs attention");
  EXPECT_EQ(m.failureMessage, std::get<S::Failed>(state().value).message);
  EXPECT_EQ(m.primaryButton.title, "Download and use model");
}

}  // namespace
}  // namespace kiv
