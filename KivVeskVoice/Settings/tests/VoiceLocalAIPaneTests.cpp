// The Local AI pane: both variants' order of sections, the language model card over the file's
// state and the runtime state, the translation picker's enabling, the texts of the finishing and
// how-it-works sections, and the removal order with a real model file manager.
#include "KivVeskVoice/Settings/VoiceLocalAIPane.h"

#include "KivVeskVoice/Settings/tests/FakeLocalAIController.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "common/ManualExecutor.h"
#include "common/Sha256.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "platform/sim/SimulatedOperatingSystemVersionQuery.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiv {

// The session controller fits the pane's controller surface as it is.
template class VoiceLocalAIControllerOver<VoiceAppModel>;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using LocalAIModel = VoiceLocalAISettingsModel;
using LocalAIAction = LocalAIModel::PrimaryAction;
using Sec = VoiceLocalAISection;
using S = GemmaModelState;
using R = GemmaRuntimeState;

VoiceLocalAISettingsInputs inputs(S state = S::NotInstalled{}, R runtime = R::Unavailable{}, bool busy = false) {
  VoiceLocalAISettingsInputs in;
  in.modelState = std::move(state);
  in.runtimeState = std::move(runtime);
  in.isBusy = busy;
  in.descriptor = Gemma4ModelDescriptor::kivVoiceDefault(
      Gemma4ModelPin{"localhost", std::string(40, 'a'), 3'350'000'000, std::string(64, 'b'), "https://license.example/"});
  in.speechRecognitionEngineTitle = "Apple Speech";
  in.localAIEngineTitle = "Apple on-device AI";
  return in;
}

TEST(VoiceLocalAISettingsModel, SectionOrderByVariantAndEngine) {
  struct Case {
    bool onboarding;
    NativeASREngine engine;
    std::vector<Sec> sections;
    std::string identifier;
  };
  const Case cases[] = {
      {true, NativeASREngine::standard, {Sec::guide, Sec::whisper, Sec::speechEngine, Sec::gemmaNote},
       "voice.models.onboarding"},
      {true, NativeASREngine::parakeet, {Sec::guide, Sec::speechEngine, Sec::gemmaNote}, "voice.models.onboarding"},
      {false, NativeASREngine::standard,
       {Sec::guide, Sec::speechEngine, Sec::whisper, Sec::gemmaCard, Sec::textFinishing, Sec::howItWorks},
       "voice.models.manager"},
      {false, NativeASREngine::parakeet,
       {Sec::guide, Sec::speechEngine, Sec::gemmaCard, Sec::textFinishing, Sec::howItWorks}, "voice.models.manager"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.onboarding ? "onboarding " : "manager ") + std::string(rawValue(c.engine)));
    auto in = inputs();
    in.isOnboarding = c.onboarding;
    in.speechSelection = c.engine;
    const auto m = LocalAIModel::make(in);
    EXPECT_EQ(m.sections, c.sections);
    EXPECT_EQ(m.accessibilityIdentifier, c.identifier);
    EXPECT_EQ(m.showsStandardHint, !c.onboarding);
    // Onboarding shows the note instead of the three language model sections.
    EXPECT_EQ(m.gemmaNote.has_value(), c.onboarding);
    EXPECT_EQ(m.gemmaCard.has_value(), !c.onboarding);
    EXPECT_EQ(m.textFinishing.has_value(), !c.onboarding);
    EXPECT_EQ(m.howItWorks.has_value(), !c.onboarding);
  }
}

TEST(VoiceLocalAISettingsModel, OnboardingNoteMatchesTheShippedDescriptorOncePinned) {
  auto in = inputs();
  in.isOnboarding = true;
  const auto note = LocalAIModel::make(in).gemmaNote;
  ASSERT_TRUE(note);
  EXPECT_EQ(note->label, (VoiceLabelModel{"Gemma is not required to start dictating.", "sparkles", VoiceColor::primary}));
  EXPECT_NE(note->detail.find("about 3.35 GB"), std::string::npos);
  // The note's size is fixed text; once the resource is pinned it must agree with it.
  const auto pin = Gemma4ModelPin::load(fs::path(KIV_TEST_SOURCE_DIR) / ".." / "Resources");
  if (pin) {
    EXPECT_EQ(modelFileByteCountText(pin->byteCount), "3.35 GB");
  }
}

TEST(VoiceLocalAISettingsModel, CardFollowsModelStateAndRuntimeState) {
  struct Case {
    const char* name;
    S state;
    R runtime;
    VoiceSettingsButton primary;
    LocalAIAction action;
    std::optional<VoiceLabelModel> runtimeLabel;
  };
  const VoiceLabelModel unavailable{"Downloaded and verified, but not active", "circle.dashed", VoiceColor::secondary};
  const VoiceLabelModel verified{"Verified \u00B7 waiting until needed", "cpu", VoiceColor::secondary};
  const VoiceLabelModel loading{"Loading Gemma 4 into memory\u2026", "cpu", VoiceColor::secondary};
  const VoiceLabelModel active{"Active \u00B7 Gemma 4 is running locally", "bolt.shield.fill", VoiceColor::green};
  const VoiceLabelModel loadFailed{"Load failed \u00B7 using Apple on-device AI", "exclamationmark.triangle.fill",
                                   VoiceColor::orange};
  const Case cases[] = {
      {"not installed", S::NotInstalled{}, R::Unavailable{}, {"Download", true, true}, LocalAIAction::download, {}},
      {"failed", S::Failed{"bad"}, R::Unavailable{}, {"Download", true, true}, LocalAIAction::download, {}},
      // A load failure of an earlier file shows nothing while the file is not ready.
      {"failed, old load failure", S::Failed{"bad"}, R::LoadFailed{"x"}, {"Download", true, true},
       LocalAIAction::download, {}},
      {"downloading", S::Downloading{1, 0}, R::Unavailable{}, {"Cancel", false, true}, LocalAIAction::cancelDownload,
       {}},
      {"checking", S::Checking{}, R::Active{}, {"Checking\u2026", false, false}, LocalAIAction::none, {}},
      {"verifying", S::Verifying{}, R::Verified{}, {"Checking\u2026", false, false}, LocalAIAction::none, {}},
      {"ready, unavailable", S::Ready{}, R::Unavailable{}, {"Verified", false, true}, LocalAIAction::retryRuntime,
       unavailable},
      {"ready, verified", S::Ready{}, R::Verified{}, {"Load now", false, true}, LocalAIAction::retryRuntime, verified},
      {"ready, loading", S::Ready{}, R::Loading{}, {"Loading\u2026", false, false}, LocalAIAction::none, loading},
      {"ready, active", S::Ready{}, R::Active{}, {"Active", false, false}, LocalAIAction::none, active},
      {"ready, load failed", S::Ready{}, R::LoadFailed{"out of memory"}, {"Retry loading", true, true},
       LocalAIAction::retryRuntime, loadFailed},
  };
  for (const auto& c : cases) {
    for (bool busy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (busy ? ", busy" : ""));
      const auto card = *LocalAIModel::make(inputs(c.state, c.runtime, busy)).gemmaCard;
      auto primary = c.primary;
      // Busy disables every enabled button; the three that are always disabled stay so.
      primary.isEnabled = c.primary.isEnabled && !busy;
      EXPECT_EQ(card.primaryButton, primary);
      EXPECT_EQ(card.primaryAction, c.action);
      EXPECT_EQ(card.state, modelFileStateLabel(c.state));
      EXPECT_EQ(card.runtime, c.runtimeLabel);
      EXPECT_EQ(card.progress, modelFileProgress(c.state));
      EXPECT_EQ(card.failureMessage, modelFileFailureMessage(c.state));
      // The runtime line, "Remove…" and the load failure appear only while the file is ready.
      EXPECT_EQ(card.removeButton, modelFileRemoveButton(c.state, busy));
      const bool showsLoadFailure = c.state.is<S::Ready>() && std::holds_alternative<R::LoadFailed>(c.runtime.value);
      EXPECT_EQ(card.loadFailureMessage,
                showsLoadFailure ? std::optional(std::get<R::LoadFailed>(c.runtime.value).message) : std::nullopt);
    }
  }
}

TEST(VoiceLocalAISettingsModel, CardShowsTheDescriptorAndItsFooter) {
  const auto card = *LocalAIModel::make(inputs(S::Downloading{0, 1})).gemmaCard;
  EXPECT_EQ(card.header, "2. Writing & translation \u00B7 optional");
  EXPECT_EQ(card.title, "Gemma 4 E2B");
  EXPECT_EQ(card.symbol, "cpu.fill");
  EXPECT_EQ(card.progress.total, 1.0);
  EXPECT_EQ(card.progress.text, "Zero KB of 1 byte");
  EXPECT_EQ(card.downloadSize, "Download size: 3.35 GB. The model is downloaded only when you choose Download.");
  EXPECT_EQ(card.officialModel.title, "Official model");
  EXPECT_EQ(card.officialModel.url, "https://localhost/google/gemma-4-E2B-it-qat-q4_0-gguf");
  EXPECT_EQ(card.license, (VoiceSettingsLink{"Apache 2.0 license", "https://license.example/"}));
  // The unpinned descriptor shows nothing invented.
  auto unset = inputs();
  unset.descriptor = Gemma4ModelDescriptor::kivVoiceDefault(std::nullopt);
  const auto bare = *LocalAIModel::make(unset).gemmaCard;
  EXPECT_EQ(bare.downloadSize, "Download size: Zero KB. The model is downloaded only when you choose Download.");
  EXPECT_EQ(bare.officialModel.url, "");
}

TEST(VoiceLocalAISettingsModel, TranslationPickerNeedsAnActiveRuntimeAndAFreeSessionAndKeepsItsValue) {
  struct Case {
    S state;
    R runtime;
    bool busy;
    bool enabled;
    std::string availability;
  };
  const std::string activeText =
      "After speech recognition and cleanup, Gemma 4 translates the result locally. Numbers, URLs, email addresses, "
      "and identifiers are verified before insertion.";
  const std::string readyText =
      "Local translation requires Gemma 4 to be active. Downloaded models are verified, loaded, and tested before use.";
  const std::string downloadText = "Download Gemma 4 to enable local translation.";
  const Case cases[] = {
      {S::Ready{}, R::Active{}, false, true, activeText},   {S::Ready{}, R::Active{}, true, false, activeText},
      {S::Ready{}, R::Loading{}, false, false, readyText},  {S::Ready{}, R::Verified{}, false, false, readyText},
      {S::Ready{}, R::LoadFailed{"x"}, false, false, readyText},
      {S::NotInstalled{}, R::Unavailable{}, false, false, downloadText},
      {S::Verifying{}, R::Active{}, false, true, activeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.state) + " " + LocalAIModel::runtimeStateTitle(c.runtime) + (c.busy ? " busy" : ""));
    auto in = inputs(c.state, c.runtime, c.busy);
    in.translationTarget = VoiceTranslationTarget::german;
    in.fidelityMode = VoiceFidelityMode::polished;
    const auto f = *LocalAIModel::make(in).textFinishing;
    EXPECT_EQ(f.translation.isEnabled, c.enabled);
    EXPECT_EQ(f.translation.selection, VoiceTranslationTarget::german);
    EXPECT_EQ(f.translationAvailability, c.availability);
    EXPECT_EQ(f.fidelity.isEnabled, !c.busy);
    EXPECT_EQ(f.fidelity.selection, VoiceFidelityMode::polished);
  }
  const auto f = *LocalAIModel::make(inputs()).textFinishing;
  ASSERT_EQ(f.fidelity.rows.size(), 3u);
  EXPECT_EQ(f.fidelity.rows[1], std::make_pair(VoiceFidelityMode::clean, std::string("Fast")));
  ASSERT_EQ(f.translation.rows.size(), 8u);
  EXPECT_EQ(f.translation.rows[0], std::make_pair(VoiceTranslationTarget::none, std::string("Off")));
  EXPECT_EQ(f.translation.rows[7], std::make_pair(VoiceTranslationTarget::spanish, std::string("Spanish")));
}

TEST(VoiceLocalAISettingsModel, HowItWorksNamesTheEnginesAndExplainsTheRuntime) {
  struct Case {
    R runtime;
    std::string start;
  };
  const Case cases[] = {
      {R::Unavailable{}, "Download Gemma 4 to use it"},
      {R::Verified{}, "Gemma is ready on disk."},
      {R::Loading{}, "Gemma 4 is verified but is still loading."},
      {R::Active{}, "Gemma 4 is active for Polished output and local translation."},
      {R::LoadFailed{"x"}, "Gemma 4 could not become active."},
  };
  for (const auto& c : cases) EXPECT_TRUE(LocalAIModel::howItWorksDetail(c.runtime).starts_with(c.start)) << c.start;
  auto in = inputs(S::Ready{}, R::Active{});
  in.speechRecognitionEngineTitle = "Whisper \u00B7 Fast \u00B7 Whisper Base Q5 \u00B7 active";
  in.localAIEngineTitle = "Gemma 4 E2B";
  const auto h = *LocalAIModel::make(in).howItWorks;
  ASSERT_EQ(h.rows.size(), 3u);
  EXPECT_EQ(h.rows[0], std::make_pair(std::string("1. Transcribe"), in.speechRecognitionEngineTitle));
  EXPECT_EQ(h.rows[1], std::make_pair(std::string("2. Improve"), std::string("Gemma 4 E2B")));
  EXPECT_EQ(h.rows[2], std::make_pair(std::string("3. Protect"), std::string("Meaning Lock")));
}

// The pane over the fake controller and real managers: a language model file the test pins and
// writes, a Whisper manager and an engine manager with nothing installed.
class VoiceLocalAIPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto descriptor = Gemma4ModelDescriptor::kivVoiceDefault(Gemma4ModelPin{
        "localhost", std::string(40, 'a'), static_cast<std::int64_t>(content.size()), sha256Hex(content), ""});
    fs::create_directories(folder / "Gemma");
    std::ofstream(folder / "Gemma" / descriptor.fileName, std::ios::binary) << content;
    gemma = std::make_unique<GemmaModelManager>(
        main, descriptor, GemmaModelManager::Options{.trustedHost = "localhost", .modelsDirectory = folder / "Gemma"});
    whisper = std::make_unique<WhisperModelManager>(main, defaults, WhisperModelCatalog(),
                                                    WhisperModelManager::Options{.modelsDirectory = folder / "Whisper",
                                                                                 .autoRefresh = false});
    speech = std::make_unique<NativeASRManager>(
        main, defaults,
        NativeASRManager::Options{.resourceDirectory = folder / "resources", .root = folder / "ASR", .system = &system});
    pane = std::make_unique<VoiceLocalAIPane>(
        VoiceLocalAIServices{controller, *gemma, *whisper, *speech, workspace}, /*isOnboarding=*/false);
    main.runUntilIdle();
    ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return gemma->state().is<S::Ready>(); }, 20s))
        << describe(gemma->state());
  }

  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  kiv::testing::TempFolder folder;
  SimulatedOperatingSystemVersionQuery system{{15, 0, 0}};
  kiv::testing::FakeLocalAIController controller;
  SimulatedWorkspace workspace;
  std::string content = std::string(2048, 'g');
  std::unique_ptr<GemmaModelManager> gemma;
  std::unique_ptr<WhisperModelManager> whisper;
  std::unique_ptr<NativeASRManager> speech;
  std::unique_ptr<VoiceLocalAIPane> pane;
};

TEST_F(VoiceLocalAIPaneTest, RemoveTurnsTranslationOffFirstEvenWhenOffThenRemovesTheModel) {
  for (auto target : {VoiceTranslationTarget::german, VoiceTranslationTarget::none}) {
    SCOPED_TRACE(std::string(rawValue(target)));
    if (!gemma->state().is<S::Ready>()) {
      std::ofstream(gemma->installedFile(), std::ios::binary) << content;
      gemma->refresh();
      ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return gemma->state().is<S::Ready>(); }, 20s));
    }
    controller.translation = target;
    controller.calls.clear();
    std::vector<bool> fileThereWhenTranslationSet;
    controller.onSetTranslationTarget = [&] { fileThereWhenTranslationSet.push_back(fs::exists(gemma->installedFile())); };

    pane->requestRemoval();
    ASSERT_TRUE(pane->model().removalAlert);
    EXPECT_EQ(pane->model().removalAlert->title, "Remove Gemma 4?");
    pane->confirmRemoval();

    EXPECT_EQ(controller.calls, std::vector<std::string>{"setTranslationTarget"});
    EXPECT_EQ(controller.translation, VoiceTranslationTarget::none);
    EXPECT_EQ(fileThereWhenTranslationSet, std::vector<bool>{true});
    EXPECT_FALSE(fs::exists(gemma->installedFile()));
    const auto m = pane->model();
    EXPECT_FALSE(m.removalAlert);
    EXPECT_EQ(m.gemmaCard->state.text, "Not downloaded");
    EXPECT_EQ(m.gemmaCard->primaryButton, (VoiceSettingsButton{"Download", true, true}));
  }
}

TEST_F(VoiceLocalAIPaneTest, CancelledRemovalAndDisabledControlsChangeNothing) {
  pane->requestRemoval();
  pane->cancelRemoval();
  EXPECT_FALSE(pane->model().removalAlert);
  EXPECT_TRUE(fs::exists(gemma->installedFile()));

  controller.busy = true;
  pane->requestRemoval();
  EXPECT_FALSE(pane->confirmsRemoval());
  pane->pressPrimary();
  pane->setFidelityMode(VoiceFidelityMode::raw);
  controller.runtime = R::Active{};
  pane->setTranslationTarget(VoiceTranslationTarget::english);
  EXPECT_TRUE(controller.calls.empty());

  controller.busy = false;
  controller.runtime = R::Loading{};
  pane->setTranslationTarget(VoiceTranslationTarget::english);
  pane->pressPrimary();  // "Loading…"
  EXPECT_TRUE(controller.calls.empty());
}

TEST_F(VoiceLocalAIPaneTest, PrimaryButtonAndPickersCallTheController) {
  controller.runtime = R::Verified{};
  pane->pressPrimary();
  controller.runtime = R::LoadFailed{"no memory"};
  pane->pressPrimary();
  pane->setFidelityMode(VoiceFidelityMode::polished);
  controller.runtime = R::Active{};
  pane->setTranslationTarget(VoiceTranslationTarget::japanese);
  EXPECT_EQ(controller.calls,
            (std::vector<std::string>{"retryGemmaRuntime", "retryGemmaRuntime", "setFidelityMode", "setTranslationTarget"}));
  EXPECT_EQ(controller.fidelity, VoiceFidelityMode::polished);
  EXPECT_EQ(controller.translation, VoiceTranslationTarget::japanese);
}

TEST_F(VoiceLocalAIPaneTest, LinksOpenThroughTheWorkspaceOnlyWithAnAddress) {
  const auto card = *pane->model().gemmaCard;
  EXPECT_TRUE(pane->openLink(card.officialModel));
  // This model's pin names no licence page: nothing is opened for it.
  EXPECT_FALSE(pane->openLink(card.license));
  EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"https://localhost/google/gemma-4-E2B-it-qat-q4_0-gguf"});
}

}  // namespace
}  // namespace kiv
