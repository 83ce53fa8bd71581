// The real session controller behind the shell's surface, on the simulated platform.
#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/SimulatedAppPlatform.h"
#include "KivVeskVoice/Whisper/tests/ScriptedWhisperRuntime.h"
#include "common/Logger.h"
#include "common/PrivateFiles.h"
#include "common/Sha256.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedInputSourceRegistry.h"
#include "platform/sim/SimulatedAudioEngine.h"
#include "platform/sim/SimulatedCapturePermissions.h"
#include "platform/sim/SimulatedEventTap.h"
#include "platform/sim/SimulatedHotKeyCenter.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedKeychain.h"
#include "platform/sim/SimulatedOverlayPanel.h"
#include "platform/sim/SimulatedScreenInfo.h"
#include "platform/sim/SimulatedSpeechRecognizer.h"
#include "platform/sim/SimulatedSystemLanguageModel.h"
#include "platform/sim/SimulatedSystemEvents.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "platform/sim/SimulatedWorkspace.h"

#include "KivVeskVoice/ConductorBackends/tests/CommandsFolder.h"
#include "platform/sim/SimulatedDesktop.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace kiv {
namespace {

// The local model's prompts are never reached by these tests.
struct UnusedGemma final : GemmaDictationRewriting {
  std::expected<void, Gemma4InferenceError> prewarm(const std::filesystem::path&, std::stop_token) override {
    ADD_FAILURE();
    return {};
  }
  void unload() override {}
  std::expected<std::string, Gemma4InferenceError> polish(const std::string&, const std::string&,
                                                          const std::vector<std::string>&, const std::string&,
                                                          const std::filesystem::path&, std::stop_token) override {
    ADD_FAILURE();
    return "";
  }
  std::expected<std::string, Gemma4InferenceError> translate(const std::string&, const std::string&,
                                                             const std::string&, const std::vector<std::string>&,
                                                             const std::filesystem::path&, std::stop_token) override {
    ADD_FAILURE();
    return "";
  }
};

// Nor is a chat answer.
struct UnusedChat final : VoiceConversationResponding {
  std::expected<std::string, Gemma4InferenceError> respond(const std::string&, const VoiceConversation&,
                                                           const std::string&, const std::filesystem::path&,
                                                           std::stop_token) override {
    ADD_FAILURE();
    return std::unexpected(Gemma4InferenceError::cancelled);
  }
};

class VoiceAppModelControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-controller-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    Logger::setSink([this](const LogRecord& record) {
      std::lock_guard lock(mutex);
      logged.push_back(record.message);
    });
  }
  void TearDown() override {
    Logger::setSink({});
    std::filesystem::remove_all(folder);
  }

  VoiceAppPlatform platform() { return testing::simulatedAppPlatform(folder, runtime); }
  std::unique_ptr<VoiceAppModelController> make() {
    return std::make_unique<VoiceAppModelController>(executor, store, Json::object(), folder, platform());
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex);
    return logged;
  }

  std::filesystem::path folder;
  ManualExecutor executor;
  InMemoryPreferencesStore store;
  std::shared_ptr<testing::ScriptedWhisperRuntime> runtime = std::make_shared<testing::ScriptedWhisperRuntime>();
  std::mutex mutex;
  std::vector<std::string> logged;
};

TEST_F(VoiceAppModelControllerTest, ReadsAndForwardsTheController) {
  store.set("voice.onDeviceOnly.v1", false);
  auto controller = make();
  executor.runUntilIdle();
  EXPECT_EQ(controller->sessionState(), VoiceSessionState());
  EXPECT_EQ(controller->interactionMode(), VoiceInteractionMode::dictation);
  EXPECT_FALSE(controller->onDeviceOnly()) << "settings are loaded from the store";
  EXPECT_FALSE(controller->isBusy());
  EXPECT_FALSE(controller->resultNeedsInsertion());
  EXPECT_FALSE(controller->conductorHasPendingPlan());
  EXPECT_FALSE(controller->conductorIsExecuting());
  EXPECT_EQ(controller->sessionDisplayTitle(), "Ready");
  EXPECT_EQ(controller->sessionDisplaySystemImage(), "mic.circle");

  int changes = 0;
  auto connection = controller->changed.connect([&] { ++changes; });
  controller->model().setOnDeviceOnly(true);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(controller->onDeviceOnly());

  // The review-window closures land on the controller itself.
  int opened = 0, dismissed = 0;
  controller->setOpenActionReviewWindow([&] { ++opened; });
  controller->setDismissActionReviewWindow([&] { ++dismissed; });
  controller->model().openActionReviewWindow();
  controller->model().dismissActionReviewWindow();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(dismissed, 1);
}

TEST_F(VoiceAppModelControllerTest, ThePolishServiceIsTheRealOneWhenTheLocalModelIsThere) {
  {
    auto controller = make();
    EXPECT_FALSE(controller->model().polishService().isAvailable("en-US", "/models/gemma.gguf"))
        << "without the local model's engine the controller keeps its stand-in";
  }
  UnusedGemma gemma;
  auto p = platform();
  auto system = std::make_unique<SimulatedSystemLanguageModel>();
  system->setAvailable(true);
  system->setSupportedLocales({"ja-JP"});
  p.gemma = &gemma;
  p.systemLanguageModel = std::move(system);
  VoiceAppModelController controller(executor, store, Json::object(), folder, std::move(p));
  auto& polish = controller.model().polishService();
  EXPECT_NE(dynamic_cast<VoicePolishAvailability*>(&polish), nullptr);
  EXPECT_TRUE(polish.isAvailable("en-US", "/models/gemma.gguf")) << "any local model file";
  EXPECT_TRUE(polish.isAvailable("ja-JP", std::nullopt)) << "the system model supports the locale";
  EXPECT_FALSE(polish.isAvailable("en-US", std::nullopt));
}

TEST_F(VoiceAppModelControllerTest, TheChatStoreIsTheRealOneWithTheLocalModelAndAKeyring) {
  {
    auto controller = make();
    EXPECT_EQ(dynamic_cast<ChatConversations*>(&controller->model().conversations()), nullptr);
    EXPECT_EQ(controller->conversationStore(), nullptr) << "no chat page without the engine and a keyring";
  }
  UnusedChat chat;
  auto p = platform();
  auto keychain = std::make_unique<SimulatedKeychain>();
  const SimulatedKeychain& keyring = *keychain;
  p.chat = &chat;
  p.keychain = std::move(keychain);
  VoiceAppModelController controller(executor, store, Json::object(), folder, std::move(p));
  auto* chats = dynamic_cast<ChatConversations*>(&controller.model().conversations());
  ASSERT_NE(chats, nullptr);
  EXPECT_EQ(&controller.model().conversations(), chats) << "made once";
  EXPECT_EQ(controller.conversationStore(), &chats->store()) << "the page shows the controller's one store";
  chats->stop();
  EXPECT_FALSE(chats->store().isLoaded());
  EXPECT_EQ(keyring.lookupCount(), 0) << "making the store touches neither the keyring nor the disk";
}

TEST_F(VoiceAppModelControllerTest, TheHelperInstallationIsTheRealServiceWhereThePlatformHasARegistry) {
  EXPECT_EQ(make()->inputMethodCompatibility(), nullptr);

  auto p = platform();
  p.inputSources = std::make_unique<SimulatedInputSourceRegistry>();
  p.codeIdentities = std::make_unique<LinuxSecurityIdentityResolver>();
  p.workspace = std::make_unique<SimulatedWorkspace>();
  p.bundleURL = folder / "KivVoice.app";
  p.homeDirectory = folder / "home";
  auto controller = std::make_unique<VoiceAppModelController>(executor, store, Json::object(), folder, std::move(p));
  auto* installation = controller->inputMethodCompatibility();
  ASSERT_NE(installation, nullptr);
  int changes = 0;
  auto connection = controller->changed.connect([&] { ++changes; });
  // This application bundle ships no helper. The answer comes from the installation's own
  // thread, and is delivered on the main executor.
  installation->installAndEnable();
  EXPECT_TRUE(installation->isWorking());
  installation->waitForQueuedWork();
  EXPECT_EQ(changes, 0) << "delivered on the main thread only";
  executor.runUntilIdle();
  EXPECT_FALSE(installation->isWorking());
  EXPECT_EQ(installation->state(), InputMethodCompatibilityService::State::unavailableInBuild);
  EXPECT_EQ(installation->detailMessage(), "The browser and Electron input helper is not included in this build.");
  EXPECT_GE(changes, 1);
}

TEST_F(VoiceAppModelControllerTest, TheSettingsWindowsWritesReachTheControllerWhichCutsAndStores) {
  auto controller = make();
  executor.runUntilIdle();
  controller->setPersonalDictionaryText(std::string(10000, 'x'));
  EXPECT_EQ(controller->personalDictionaryText(), std::string(8192, 'x'));
  EXPECT_EQ(store.stringValue("voice.dictionary.v1"), std::string(8192, 'x'));
  controller->setCustomInstructionsText(std::string(2001, 'i'));
  EXPECT_EQ(controller->customInstructionsText().size(), 2000u);
  controller->setMessageStyle(VoiceMessageStyle::business);
  controller->setEmojiCommandsEnabled(true);
  controller->setRouteGuardEnabled(false);
  EXPECT_EQ(controller->messageStyle(), VoiceMessageStyle::business);
  EXPECT_TRUE(controller->emojiCommandsEnabled());
  EXPECT_FALSE(controller->routeGuardEnabled());
  controller->setShortcutRecorderIsActive(true);
  EXPECT_TRUE(controller->shortcutRecorderIsActive());
  EXPECT_EQ(controller->conductor(), &controller->conductorCoordinator());
  // The Local AI pane's services: the controller and its three model managers.
  ASSERT_NE(controller->localAIServices(), nullptr);
  EXPECT_EQ(&controller->localAIServices()->gemmaModelManager, &controller->gemmaModel());
  controller->localAIServices()->model.setFidelityMode(VoiceFidelityMode::polished);
  EXPECT_EQ(controller->fidelityMode(), VoiceFidelityMode::polished);
  // The engine chosen there is the one the session reads.
  EXPECT_EQ(controller->nativeASRSelection(), NativeASREngine::standard);
  const std::string standardTitle = controller->model().speechRecognitionEngineTitle();
  controller->setNativeASRSelection(NativeASREngine::parakeet);
  EXPECT_EQ(controller->localAIServices()->nativeASR.selection(), NativeASREngine::parakeet);
  EXPECT_EQ(controller->nativeASRSelection(), NativeASREngine::parakeet);
  // No worker program for the experimental engine ships here, so recording still uses Whisper
  // and the session names that.
  EXPECT_EQ(controller->model().speechRecognitionEngineTitle(), standardTitle);
  EXPECT_EQ(store.stringValue("voice.nativeASR.v1"), "parakeet");
  controller->setNativeASRSelection(NativeASREngine::standard);
  executor.runUntilIdle();
  // A desktop that opens nothing stands in for the missing workspace.
  EXPECT_FALSE(controller->workspace().openURL("https://example.com/"));
  // Without an installation service the helper stays unavailable and nothing is asked of it.
  EXPECT_EQ(controller->inputCompatibilityState(), InputMethodCompatibilityService::State::unavailableInBuild);
  controller->installAndEnableInputCompatibility();
  controller->removeInputCompatibility();
  EXPECT_EQ(controller->inputCompatibilityState(), InputMethodCompatibilityService::State::unavailableInBuild);
  EXPECT_EQ(controller->inputCompatibilityDetailMessage(), "");
}

TEST_F(VoiceAppModelControllerTest, TheHelpersRowReadsTheRealServiceThroughTheSurface) {
  auto p = platform();
  p.inputSources = std::make_unique<SimulatedInputSourceRegistry>();
  p.codeIdentities = std::make_unique<LinuxSecurityIdentityResolver>();
  p.workspace = std::make_unique<SimulatedWorkspace>();
  p.bundleURL = folder / "KivVoice.app";
  p.homeDirectory = folder / "home";
  auto controller = std::make_unique<VoiceAppModelController>(executor, store, Json::object(), folder, std::move(p));
  controller->installAndEnableInputCompatibility();
  controller->inputMethodCompatibility()->waitForQueuedWork();
  executor.runUntilIdle();
  EXPECT_EQ(controller->inputCompatibilityState(), InputMethodCompatibilityService::State::unavailableInBuild);
  EXPECT_EQ(controller->inputCompatibilityDetailMessage(),
            "The browser and Electron input helper is not included in this build.");
}

// Spoken commands through the application's own coordinator, planner and executor on the
// simulated desktop.
class ConductorInTheApplicationTest : public VoiceAppModelControllerTest {
 protected:
  // `adjust` may put its own parts in the platform before the controller is made.
  std::unique_ptr<VoiceAppModelController> makeReady(const std::function<void(VoiceAppPlatform&)>& adjust = {}) {
    auto p = platform();
    english = static_cast<SimulatedSpeechRecognizerFactory&>(*p.speechRecognizers).add("en-US");
    auto workspace = std::make_unique<SimulatedWorkspace>();
    desktop = workspace.get();
    p.workspace = std::move(workspace);
    if (adjust) adjust(p);
    auto controller = std::make_unique<VoiceAppModelController>(executor, store, Json::object(), folder, std::move(p));
    controller->model().setRouteGuardEnabled(false);
    controller->model().refreshPermissionsAndRoute();
    executor.runUntilIdle();
    return controller;
  }
  // Presses the Conductor button, says `command` and lets the session run until it has left
  // processing.
  void say(VoiceAppModelController& controller, const std::string& command) {
    controller.toggleConductor();
    ASSERT_TRUE(controller.model().sessionState().is(VoiceSessionState::Case::listening));
    EXPECT_EQ(controller.interactionMode(), VoiceInteractionMode::conductor);
    controller.toggleConductor();
    english->latestTask()->deliverFinal(command);
    executor.runUntilIdle();
    // The model planner answers from its own queue, even when its alias stage decides.
    EXPECT_TRUE(testsupport::pumpUntil(
        executor, [&] { return !controller.model().sessionState().is(VoiceSessionState::Case::processing); },
        std::chrono::seconds(20)));
  }

  std::shared_ptr<SimulatedSpeechRecognizer> english;
  SimulatedWorkspace* desktop = nullptr;
};

TEST_F(ConductorInTheApplicationTest, ADeterministicCommandRunsAtOnceAndItsReceiptIsShown) {
  auto controller = makeReady();
  say(*controller, "open github");
  EXPECT_EQ(desktop->openedURLs, std::vector<std::string>{"https://github.com/"});
  EXPECT_TRUE(controller->sessionState().is(VoiceSessionState::Case::ready));
  EXPECT_EQ(controller->model().detailMessage(), "The action was handed to the verified system connector.");
  EXPECT_EQ(controller->interactionMode(), VoiceInteractionMode::dictation);
  EXPECT_TRUE(controller->conductorHasLatestReceipt());
  const auto& overlay = controller->model().overlayController().state();
  EXPECT_EQ(overlay.presentation(), VoiceOverlayPresentation::actionReceipt);
  EXPECT_EQ(overlay.activity()->title, "GitHub");
  EXPECT_EQ(overlay.transcript(), "Handed to system connector");
  auto log = messages();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.starts_with("event=operation_not_available"); }),
            0);
}

TEST_F(ConductorInTheApplicationTest, WithImmediateActionsOffThePlanWaitsForConfirmOrCancel) {
  store.set("voice.conductor.immediateActions.v1", false);
  auto controller = makeReady();
  say(*controller, "open github");
  ASSERT_TRUE(controller->conductorHasPendingPlan());
  EXPECT_TRUE(desktop->openedURLs.empty());
  EXPECT_EQ(controller->model().detailMessage(), "Review required. Nothing has run yet.");
  EXPECT_EQ(controller->model().overlayController().state().presentation(), VoiceOverlayPresentation::actionReview);
  controller->cancelPendingConductorAction();
  EXPECT_FALSE(controller->conductorHasPendingPlan());
  EXPECT_TRUE(controller->sessionState().is(VoiceSessionState::Case::idle));
  EXPECT_EQ(controller->model().detailMessage(), "Action cancelled. Nothing was run.");

  say(*controller, "open github");
  ASSERT_TRUE(controller->conductorHasPendingPlan());
  int opened = 0;
  controller->setOpenActionReviewWindow([&] { ++opened; });
  EXPECT_TRUE(controller->model().presentConductorReview());
  EXPECT_EQ(opened, 1);
  // The review window's Confirm: the action runs once.
  const Uuid planID = controller->conductorCoordinator().pendingPlan()->id();
  controller->model().confirmConductorAction(planID);
  controller->model().confirmConductorAction(planID);
  EXPECT_TRUE(controller->isConductorConfirmationInFlight());
  executor.runUntilIdle();
  EXPECT_FALSE(controller->isConductorConfirmationInFlight());
  EXPECT_EQ(desktop->openedURLs.size(), 1u);
  EXPECT_TRUE(controller->sessionState().is(VoiceSessionState::Case::ready));
  EXPECT_FALSE(controller->model().isActionReviewPresented());
}

TEST_F(ConductorInTheApplicationTest, ACommandForTheModelWithoutAnyModelEndsWithThePlannersSentence) {
  auto controller = makeReady();
  say(*controller, "make me a sandwich");
  const std::string unavailable = "On-device action planning is unavailable. Nothing was run.";
  EXPECT_EQ(controller->sessionState(), VoiceSessionState::failed(unavailable));
  EXPECT_EQ(controller->interactionMode(), VoiceInteractionMode::dictation);
  EXPECT_TRUE(desktop->openedURLs.empty());
}

// The user's own commands for routines, from a commands folder in a temporary home: the
// application's executor runs them with its default runner.
class RoutinesInTheApplicationTest : public ConductorInTheApplicationTest {
 protected:
  static constexpr std::int32_t editorProcess = 4242;

  void SetUp() override {
    ConductorInTheApplicationTest::SetUp();
    environment.set("HOME", commands.home().string());
    environment.set("XDG_CONFIG_HOME", commands.configHome().string());
  }
  // The application with a text editor in front whose field has "world" selected.
  std::unique_ptr<VoiceAppModelController> makeWithSelection() {
    return makeReady([this](VoiceAppPlatform& p) {
      auto accessibility = std::make_unique<SimulatedDesktop>();
      const auto editor = accessibility->addApplication(editorProcess, "com.example.editor");
      accessibility->focus(
          accessibility->addTextField(accessibility->addWindow(editor), "hello world", AccessibilityRange{6, 5}));
      p.accessibility = std::move(accessibility);
      desktop->setFrontmostApplication(RunningApplication{editorProcess, "com.example.editor"});
    });
  }
  // Confirms the plan under review and waits for the command's end.
  void confirmAndWait(VoiceAppModelController& controller) {
    ASSERT_TRUE(controller.conductorHasPendingPlan());
    controller.model().confirmConductorAction(controller.conductorCoordinator().pendingPlan()->id());
    EXPECT_TRUE(testsupport::pumpUntil(
        executor, [&] { return controller.conductorCoordinator().latestReceipt().has_value(); },
        std::chrono::seconds(20)));
  }

  testing::CommandsFolder commands;
  testing::ScopedEnvironment environment;
};

TEST_F(RoutinesInTheApplicationTest, AVoiceRoutinesPhraseRunsItsCommandAndTheReceiptShowsCompleted) {
  commands.write("Work Mode", "date > " + commands.out("ran"));
  auto controller = makeReady();
  controller->conductorCoordinator().setShortcutNamesText("focus time => Work Mode");
  say(*controller, "focus time");
  confirmAndWait(*controller);
  const auto& receipt = controller->conductorCoordinator().latestReceipt();
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->outcome(), ConductorActionOutcome::completed);
  EXPECT_EQ(receipt->connector(), "KivVoice Commands");
  EXPECT_EQ(receipt->actionTitle(), "Work Mode");
  EXPECT_TRUE(commands.read("ran").has_value());
  EXPECT_EQ(controller->model().detailMessage(), "The verified system action completed.");
}

TEST_F(RoutinesInTheApplicationTest, ARoutineWithoutItsCommandSaysWhereItWasLookedFor) {
  auto controller = makeReady();
  controller->conductorCoordinator().setShortcutNamesText("focus time => Work Mode");
  say(*controller, "focus time");
  confirmAndWait(*controller);
  EXPECT_EQ(controller->conductorCoordinator().latestReceipt()->outcome(), ConductorActionOutcome::blocked);
  EXPECT_EQ(controller->model().detailMessage(),
            "No command named \"Work Mode\" in ~/.config/KivVoice/Commands, or it is not safe to run. Nothing was run.");
}

TEST_F(RoutinesInTheApplicationTest, AContextRoutineHandsTheSelectedTextToItsCommand) {
  commands.write("Search", "cat > " + commands.out("got"));
  auto controller = makeWithSelection();
  controller->conductorCoordinator().replaceContextRoutines({{Uuid::random(), "look this up", "Search"}});
  say(*controller, "look this up");
  confirmAndWait(*controller);
  const auto& receipt = controller->conductorCoordinator().latestReceipt();
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->outcome(), ConductorActionOutcome::completed);
  EXPECT_EQ(commands.read("got"), "world");
}

TEST_F(VoiceAppModelControllerTest, StartUpAndShutDownReachTheControllerWithThePlatformsKeys) {
  auto p = platform();
  auto hotKeys = std::make_unique<SimulatedHotKeyCenter>();
  auto taps = std::make_unique<SimulatedEventTapFactory>();
  auto events = std::make_unique<SimulatedSystemEvents>();
  auto workspace = std::make_unique<SimulatedWorkspace>();
  workspace->opensURLs = false;
  SimulatedHotKeyCenter& center = *hotKeys;
  SimulatedSystemEvents& notifications = *events;
  SimulatedWorkspace& desktop = *workspace;
  p.hotKeys = std::move(hotKeys);
  p.eventTaps = std::move(taps);
  p.inputMonitoring = std::make_unique<SimulatedInputMonitoringAccess>(true);
  p.systemEvents = std::move(events);
  p.workspace = std::move(workspace);
  p.functionKeyDisplayName = [] { return std::string("Menu"); };
  auto controller = std::make_unique<VoiceAppModelController>(executor, store, Json::object(), folder, std::move(p));
  VoiceAppModel& model = controller->model();

  controller->startup();
  EXPECT_TRUE(model.isHotKeyRegistered());
  EXPECT_TRUE(model.isConductorHotKeyRegistered());
  EXPECT_TRUE(model.isUndoHotKeyRegistered());
  EXPECT_EQ(center.hotKeyCount(), 1u);
  EXPECT_EQ(notifications.observeCalls, 6);
  EXPECT_EQ(model.inputMonitoringPermission(), VoicePermissionState::authorized);
  // No audio route source was given: the route reads as unknown, with its reason.
  EXPECT_FALSE(model.currentRoute());
  EXPECT_NE(model.routeInspectionMessage(), "");
  controller->refreshPermissionsAndRoute();
  model.openSoundInputSettings();
  EXPECT_EQ(desktop.openedURLs.size(), 1u);
  EXPECT_TRUE(model.unopenedSettingsURL());

  // The review's return of focus goes to the platform's desktop.
  desktop.setCurrentProcessIdentifier(100);
  desktop.addRunningApplication(RunningApplication{200, "org.example.writer", true, false});
  desktop.setFrontmostApplication(RunningApplication{200, "org.example.writer", true, false});
  model.actionReviewFocusCoordinator().prepareForPresentation();
  desktop.setFrontmostApplication(RunningApplication{100, std::nullopt, true, false});
  EXPECT_TRUE(model.actionReviewFocusCoordinator().restoreAfterDismissal());
  EXPECT_EQ(desktop.activations, std::vector<std::int32_t>{200});

  controller->toggleDictation();
  controller->cancelDictation();
  controller->insertReadyText();
  EXPECT_EQ(controller->sessionState(), VoiceSessionState());
  controller->shutdown();
  controller->shutdown();
  EXPECT_EQ(center.hotKeyCount(), 0u);
  EXPECT_EQ(center.handlerCount(), 0u);
  EXPECT_EQ(notifications.observerCount(SystemEvents::Notification::willSleep), 0u);
  executor.runUntilIdle();
  auto log = messages();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.starts_with("event=operation_not_available"); }),
            0);
}

// The Conductor key is chosen in Settings where the platform lets the program hold it: only a
// key of the choices, never while busy, and the views hear of it; elsewhere nothing is offered.
TEST_F(VoiceAppModelControllerTest, TheConductorKeyIsChosenAmongTheChoicesWhereThePlatformHoldsIt) {
  {
    auto controller = make();
    EXPECT_EQ(controller->conductorKey(), "") << "no key to choose without the platform's setter";
    controller->setConductorKey("Pause");
    EXPECT_EQ(controller->conductorKey(), "");
  }
  auto p = platform();
  auto key = std::make_shared<std::string>("Menu");
  std::vector<std::string> set;
  p.functionKey = [key] { return *key; };
  p.functionKeyDisplayName = [key] { return ConductorKeyChoices::displayName(*key); };
  p.setFunctionKey = [key, &set](const std::string& keysym) {
    *key = keysym;
    set.push_back(keysym);
  };
  auto controller = std::make_unique<VoiceAppModelController>(executor, store, Json::object(), folder, std::move(p));
  int changes = 0;
  auto connection = controller->changed.connect([&] { ++changes; });
  EXPECT_EQ(controller->conductorKey(), "Menu");
  controller->setConductorKey("Super_R");
  EXPECT_EQ(controller->conductorKey(), "Super_R");
  EXPECT_EQ(controller->conductorShortcutDisplayName(), "Right Super");
  EXPECT_GE(changes, 1);
  for (const char* refused : {"Super_R", "Return", "", "a"}) controller->setConductorKey(refused);
  EXPECT_EQ(set, std::vector<std::string>{"Super_R"});
  connection.disconnect();
}

TEST_F(VoiceAppModelControllerTest, WhisperAdaptersFollowTheirServices) {
  SimulatedAudioEngine audio;
  SimulatedCapturePermissions permissions;
  WhisperRecognitionService service(executor, audio, permissions, runtime);
  WhisperRuntimeReadiness readiness(service);
  int runtimeChanges = 0;
  auto watch = readiness.runtimeStateChanged.connect([&] { ++runtimeChanges; });
  EXPECT_EQ(readiness.readyModelURL(), std::nullopt);
  service.prewarm("/models/ggml-small.bin");
  EXPECT_EQ(readiness.readyModelURL(), std::nullopt) << "loading is not ready";
  runtime->finishLoad();
  executor.runUntilIdle();
  EXPECT_EQ(readiness.readyModelURL(), std::filesystem::path("/models/ggml-small.bin"));
  EXPECT_EQ(runtimeChanges, 2);

  WhisperModelManager::Options options;
  options.modelsDirectory = folder / "Whisper";
  options.autoRefresh = false;
  WhisperModelManager manager(executor, store, WhisperModelCatalog(), options);
  WhisperModelFiles files(manager);
  int fileChanges = 0;
  auto watchFiles = files.changed.connect([&] { ++fileChanges; });
  EXPECT_EQ(files.selectedModelID(), manager.selectedModelID());
  EXPECT_EQ(files.modelURL(files.selectedModelID()), std::nullopt);
  for (auto id : {WhisperModelID::fast, WhisperModelID::recommended, WhisperModelID::highAccuracy}) {
    EXPECT_EQ(files.descriptor(id), manager.descriptorsByID().at(id));
  }
  manager.select(WhisperModelID::fast);
  executor.runUntilIdle();
  EXPECT_EQ(files.selectedModelID(), WhisperModelID::fast);
  EXPECT_GE(fileChanges, 1);
}

TEST_F(VoiceAppModelControllerTest, TheLocalModelFileIsCheckedWithTheDescriptorFromTheResources) {
  {
    // No descriptor resource and no file: nothing installed, nothing to publish.
    auto controller = make();
    EXPECT_EQ(controller->gemmaModel().state(), GemmaModelState(GemmaModelState::NotInstalled{}));
    EXPECT_EQ(controller->gemmaModel().modelsDirectory(), folder / "Gemma4E2B");
  }
  const std::string content = "a stand-in for the local model file";
  ASSERT_TRUE(testing::writeGemmaPin(folder, content));
  ASSERT_TRUE(createPrivateDirectory(folder / "Gemma4E2B"));
  ASSERT_TRUE(writeFileAtomically(folder / "Gemma4E2B" / "gemma-4-E2B_q4_0-it.gguf", content));
  auto controller = make();
  auto& gemma = controller->gemmaModel();
  EXPECT_EQ(gemma.descriptor().sourceURL, "https://models.example/google/gemma-4-E2B-it-qat-q4_0-gguf");
  ASSERT_TRUE(testsupport::pumpUntil(executor, [&] { return gemma.modelURL().has_value(); },
                                     std::chrono::seconds(20)));
  EXPECT_EQ(gemma.modelURL(), folder / "Gemma4E2B" / "gemma-4-E2B_q4_0-it.gguf");
}

}  // namespace
}  // namespace kiv
