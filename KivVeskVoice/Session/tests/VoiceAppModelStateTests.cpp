// The controller's owned services, its session and task state, the overlay-hide rule and the
// clocks it reads.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;

TEST_F(SessionTestbed, OwnedServicesAreMadeOnceDuringConstruction) {
  auto m = make();
  EXPECT_EQ(servicesMade, 3);
  EXPECT_EQ(&m->insertionService(), insertion);
  EXPECT_EQ(&m->polishService(), polish);
  EXPECT_EQ(&m->actionReviewFocusCoordinator(), reviewFocus);
  ASSERT_NE(m->speechService(), nullptr);
  EXPECT_FALSE(m->speechService()->isActive());
  // Construction asks nothing of them: no capture, no availability check, no focus change.
  EXPECT_TRUE(polish->asked.empty());
  executor.runUntilIdle();
  EXPECT_EQ(servicesMade, 3);
  EXPECT_EQ(insertion->captures, 0);
  EXPECT_EQ(reviewFocus->prepared + reviewFocus->restored + reviewFocus->forgotten, 0);
  // The first turn's synchronization with the local model file (none here) asks whether the
  // system model serves the selected language, and releases whatever the engine holds.
  using Asked = std::pair<std::string, std::optional<std::filesystem::path>>;
  EXPECT_EQ(polish->asked, (std::vector<Asked>{{"en-US", std::nullopt}}));
  EXPECT_EQ(polish->unloads, 1);
}

TEST_F(SessionTestbed, WithoutFactoriesTheStandInsRefuse) {
  auto env = environment();
  env.makeInsertionService = nullptr;
  env.makePolishService = [] { return std::unique_ptr<VoicePolishing>(); };  // a factory that gives nothing
  env.makeActionReviewFocusCoordinator = nullptr;
  env.audioEngine = nullptr;
  auto m = make(std::move(env));
  std::optional<std::expected<VoiceTextInsertion::TargetHandle, TextInsertionServiceError>> capture;
  m->insertionService().captureFocusedTarget([&](auto answer) { capture = answer; });
  ASSERT_TRUE(capture.has_value());
  ASSERT_FALSE(*capture);
  EXPECT_TRUE(capture->error().is<TextInsertionServiceError::NoFocusedElement>());
  std::vector<VoiceTextInsertion::Answer> answers;
  m->insertionService().copyToClipboard("text", [&](auto answer) { answers.push_back(answer); });
  m->insertionService().undoLastInsertion(false, [&](auto answer) { answers.push_back(answer); });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0]);
  EXPECT_FALSE(answers[1]);
  EXPECT_FALSE(m->polishService().isAvailable("en-US", std::filesystem::path("/models/gemma.gguf")));
  EXPECT_FALSE(m->actionReviewFocusCoordinator().restoreAfterDismissal());
  EXPECT_EQ(m->speechService(), nullptr);
}

TEST_F(SessionTestbed, SessionAndTaskStateStartsEmpty) {
  auto m = make();
  VoiceAppModelTestPeer peer(*m);
  EXPECT_FALSE(m->currentRoute());
  EXPECT_EQ(peer.pendingTarget(), nullptr);
  EXPECT_FALSE(peer.startupCompleted());
  EXPECT_FALSE(peer.shortcutRegistrationCompleted());
  for (TaskHandle* task : {&peer.permissionRefreshTask(), &peer.gemmaPrewarmTask(), &peer.polishTask(),
                           &peer.polishTimeoutTask(), &peer.conductorPlanningTask(), &peer.conductorTimeoutTask(),
                           &peer.routeMonitorTask(), &peer.cloudTargetMonitorTask(), &peer.dictationTimeoutTask(),
                           &peer.actionReviewFocusRestoreTask()}) {
    EXPECT_FALSE(*task);
  }
  EXPECT_TRUE(peer.workspaceObserverTokens().empty());
  EXPECT_FALSE(peer.screenParametersObserver().connected());
  EXPECT_FALSE(peer.keyboardInputSourceObserver().connected());
  EXPECT_EQ(peer.pushToTalkReducer(), PushToTalkReducer());
  EXPECT_FALSE(peer.activePushToTalkMode());
  EXPECT_FALSE(peer.deferredPushToTalkCompletion());
  EXPECT_FALSE(m->shortcutRecorderIsActive());
  EXPECT_FALSE(peer.activeRecognitionEngine());
  EXPECT_FALSE(peer.dictationReleasedAt());
  EXPECT_FALSE(peer.usageSessionID());
  EXPECT_FALSE(peer.usageStartedAt());
  EXPECT_FALSE(peer.isInsertionInFlight());
  EXPECT_FALSE(peer.suspendedDictationResult());
  EXPECT_FALSE(peer.discardConductorResultAfterPrivacyEvent());
  EXPECT_FALSE(m->isActionReviewPresented());
  EXPECT_FALSE(m->openActionReviewWindow);
  EXPECT_FALSE(m->dismissActionReviewWindow);
  EXPECT_FALSE(peer.gemmaRuntimeGeneration());
  EXPECT_FALSE(peer.polishGeneration());
  EXPECT_FALSE(peer.conductorGeneration());
}

TEST_F(SessionTestbed, OverlayHideRestoresTheLauncherOnlyWhenIdleAndNoPlanWaits) {
  struct Case {
    const char* name;
    std::function<void(VoiceAppModelTestPeer&)> arrange;
    int restores;
  };
  const std::vector<Case> cases = {
      {"idle", [](VoiceAppModelTestPeer&) {}, 1},
      {"finished result", [](VoiceAppModelTestPeer& p) { p.sessionState() = VoiceSessionState::Inserted{}; }, 1},
      {"plan waits for review", [this](VoiceAppModelTestPeer&) { conductor.pending = true; }, 0},
      {"listening", [](VoiceAppModelTestPeer& p) { p.sessionState() = VoiceSessionState::Listening{}; }, 0},
      {"processing", [](VoiceAppModelTestPeer& p) { p.sessionState() = VoiceSessionState::Processing{}; }, 0},
      {"planning", [this](VoiceAppModelTestPeer&) { conductor.planning = true; }, 0},
      {"executing", [this](VoiceAppModelTestPeer&) { conductor.executing = true; }, 0},
      {"confirmation in flight", [](VoiceAppModelTestPeer& p) { p.isConductorConfirmationInFlight() = true; }, 0},
  };
  for (const auto& c : cases) {
    conductor.pending = conductor.planning = conductor.executing = false;
    auto m = make();
    VoiceAppModelTestPeer peer(*m);
    // Longer than what the overlay shows takes to read.
    peer.scheduleOverlayHide(20s);
    // The state that counts is the one when the delay ends, not when it was scheduled.
    c.arrange(peer);
    executor.advance(19999ms);
    EXPECT_EQ(peer.clickLauncherRestores(), 0) << c.name;
    executor.advance(1ms);
    EXPECT_EQ(peer.clickLauncherRestores(), c.restores) << c.name;
  }
}

TEST_F(SessionTestbed, OverlayHideRescheduledOrAfterTheControllerIsGone) {
  auto m = make();
  VoiceAppModelTestPeer peer(*m);
  peer.scheduleOverlayHide(2s);
  executor.advance(1s);
  peer.scheduleOverlayHide(3s);  // replaces the first
  executor.advance(2s);
  EXPECT_EQ(peer.clickLauncherRestores(), 0);
  executor.advance(1s);
  EXPECT_EQ(peer.clickLauncherRestores(), 1);
  executor.advance(10s);
  EXPECT_EQ(peer.clickLauncherRestores(), 1);

  peer.scheduleOverlayHide(1s);
  m.reset();
  executor.advance(5s);  // nothing left to run it on
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(SessionTestbed, UsageClockAndUptimeReadTheExecutorClock) {
  auto m = make();
  VoiceAppModelTestPeer peer(*m);
  auto start = peer.usageClockNow();
  auto uptime = peer.uptimeNanoseconds();
  executor.advance(1500ms);
  EXPECT_EQ(peer.usageClockNow() - start, 1500ms);
  EXPECT_EQ(peer.uptimeNanoseconds() - uptime, 1'500'000'000u);
}

}  // namespace
}  // namespace kiv
