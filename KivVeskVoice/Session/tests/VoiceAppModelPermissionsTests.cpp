// The four permissions: how each system answer reads, what a request asks or opens, the
// Input Monitoring polling on the virtual clock, and the gate for new sessions.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/ManualExecutor.h"
#include "common/tests/LogRecorder.h"

#include <gmock/gmock.h>

namespace kiv {
namespace {

using namespace testbed;
using CS = CapturePermissions::Status;
using P = VoicePermissionState;
using ::testing::ElementsAre;

const std::string kPane = "x-apple.systempreferences:com.apple.preference.security?";

class PermissionsTest : public SessionTestbed {
 protected:
  void poll(int times) { executor.advance(durationFromSeconds(0.25 * times)); }
};

TEST_F(PermissionsTest, EachSystemAnswerMapsToItsState) {
  auto m = make();
  struct CaptureCase {
    CS status;
    P expected;
  };
  for (const auto& c : std::vector<CaptureCase>{
           {CS::authorized, P::authorized}, {CS::denied, P::denied}, {CS::restricted, P::denied},
           {CS::notDetermined, P::notDetermined}}) {
    capturePermissions.setMicrophoneStatus(c.status);
    capturePermissions.setSpeechRecognitionStatus(c.status);
    m->refreshPermissionsAndRoute();
    EXPECT_EQ(m->microphonePermission(), c.expected);
    EXPECT_EQ(m->speechPermission(), c.expected);
  }

  struct AccessibilityCase {
    bool trusted;
    std::optional<bool> requestMarker;
    P expected;
  };
  for (const auto& c : std::vector<AccessibilityCase>{{true, std::nullopt, P::authorized},
                                                      {true, true, P::authorized},
                                                      {false, std::nullopt, P::notDetermined},
                                                      {false, false, P::notDetermined},
                                                      {false, true, P::denied}}) {
    accessibilityClient.setTrusted(c.trusted);
    if (c.requestMarker) {
      store.set("voice.accessibility.requested.v1", *c.requestMarker);
    } else {
      store.remove("voice.accessibility.requested.v1");
    }
    m->refreshPermissionsAndRoute();
    EXPECT_EQ(m->accessibilityPermission(), c.expected);
  }

  struct InputMonitoringCase {
    bool granted, asked;
    P expected;
  };
  for (const auto& c : std::vector<InputMonitoringCase>{
           {true, true, P::authorized}, {false, true, P::denied}, {false, false, P::notDetermined}}) {
    inputMonitoringAccess.granted = c.granted;
    inputMonitoringAccess.asked = c.asked;
    m->refreshPermissionsAndRoute();
    EXPECT_EQ(m->inputMonitoringPermission(), c.expected);
  }

  // Without the services nothing is authorized.
  store.remove("voice.accessibility.requested.v1");
  auto env = environment();
  env.capturePermissions = nullptr;
  env.accessibility = nullptr;
  env.inputMonitoring = nullptr;
  auto bare = make(std::move(env));
  bare->refreshPermissionsAndRoute();
  EXPECT_EQ(bare->microphonePermission(), P::notDetermined);
  EXPECT_EQ(bare->accessibilityPermission(), P::notDetermined);
  EXPECT_EQ(bare->inputMonitoringPermission(), P::notDetermined);
}

TEST_F(PermissionsTest, ARefusedCapturePermissionOpensItsPaneAndAsksNothing) {
  auto m = make();
  capturePermissions.setMicrophoneStatus(CS::denied);
  capturePermissions.setSpeechRecognitionStatus(CS::restricted);
  m->refreshPermissionsAndRoute();
  executor.runUntilIdle();
  m->requestMicrophonePermission();
  m->requestSpeechPermission();
  EXPECT_EQ(executor.pendingCount(), 0u);
  EXPECT_THAT(workspace.openedURLs,
              ElementsAre(kPane + "Privacy_Microphone", kPane + "Privacy_SpeechRecognition"));
  EXPECT_EQ(capturePermissions.microphonePromptCount(), 0);
  EXPECT_EQ(capturePermissions.speechPromptCount(), 0);
}

TEST_F(PermissionsTest, AnUndecidedCapturePermissionIsAskedInATaskAndReadAgain) {
  auto m = make();
  capturePermissions.setMicrophoneStatus(CS::notDetermined);
  capturePermissions.setSpeechRecognitionStatus(CS::notDetermined);
  capturePermissions.setPromptAnswers(true, CS::denied);
  m->refreshPermissionsAndRoute();
  m->requestMicrophonePermission();
  m->requestSpeechPermission();
  EXPECT_EQ(capturePermissions.microphonePromptCount(), 0);
  executor.runUntilIdle();
  EXPECT_EQ(capturePermissions.microphonePromptCount(), 1);
  EXPECT_EQ(capturePermissions.speechPromptCount(), 1);
  EXPECT_EQ(m->microphonePermission(), P::authorized);
  EXPECT_EQ(m->speechPermission(), P::denied);
  EXPECT_TRUE(workspace.openedURLs.empty());

  // A controller gone before the task runs asks nothing.
  capturePermissions.setMicrophoneStatus(CS::notDetermined);
  m->requestMicrophonePermission();
  m.reset();
  executor.runUntilIdle();
  EXPECT_EQ(capturePermissions.microphonePromptCount(), 1);
}

TEST_F(PermissionsTest, AccessibilityIsNotDeterminedUntilTheFirstRequestThenRefusedAndTheSecondOpensThePane) {
  accessibilityClient.setTrusted(false);
  auto m = make();
  executor.runUntilIdle();
  m->refreshPermissionsAndRoute();
  EXPECT_EQ(m->accessibilityPermission(), P::notDetermined);
  m->requestAccessibilityPermission();
  EXPECT_TRUE(store.boolValue("voice.accessibility.requested.v1"));
  EXPECT_EQ(m->accessibilityPermission(), P::denied);
  EXPECT_TRUE(workspace.openedURLs.empty());
  m->requestAccessibilityPermission();
  EXPECT_THAT(workspace.openedURLs, ElementsAre(kPane + "Privacy_Accessibility"));
  // No polling for Accessibility.
  EXPECT_EQ(executor.pendingCount(), 0u);
  accessibilityClient.setTrusted(true);
  m->refreshPermissionsAndRoute();
  EXPECT_EQ(m->accessibilityPermission(), P::authorized);
}

// With a thread of its own, the accessibility service is asked there: the main thread goes on,
// the answer is published when it comes back, and one that comes after the model has gone is
// dropped.
TEST_F(PermissionsTest, AccessibilityIsAskedOnItsThreadAndAnsweredLater) {
  ManualExecutor accessibilityThread;
  auto env = environment();
  env.accessibilityThread = &accessibilityThread;
  accessibilityClient.setTrusted(false);
  auto m = make(std::move(env));
  executor.runUntilIdle();
  accessibilityThread.runUntilIdle();
  executor.runUntilIdle();
  EXPECT_EQ(m->accessibilityPermission(), P::notDetermined);

  accessibilityClient.setTrusted(true);
  m->refreshPermissionsAndRoute();
  executor.runUntilIdle();
  EXPECT_EQ(m->accessibilityPermission(), P::notDetermined);  // not asked yet
  accessibilityThread.runUntilIdle();
  EXPECT_EQ(m->accessibilityPermission(), P::notDetermined);  // answered, not yet delivered
  executor.runUntilIdle();
  EXPECT_EQ(m->accessibilityPermission(), P::authorized);

  // A refused request opens the pane once its answer is in.
  accessibilityClient.setTrusted(false);
  store.set("voice.accessibility.requested.v1", true);
  m->refreshPermissionsAndRoute();
  accessibilityThread.runUntilIdle();
  executor.runUntilIdle();
  ASSERT_EQ(m->accessibilityPermission(), P::denied);
  m->requestAccessibilityPermission();
  EXPECT_TRUE(workspace.openedURLs.empty());
  accessibilityThread.runUntilIdle();
  executor.runUntilIdle();
  EXPECT_THAT(workspace.openedURLs, ElementsAre(kPane + "Privacy_Accessibility"));

  m->refreshPermissionsAndRoute();
  accessibilityThread.runUntilIdle();
  m.reset();
  executor.runUntilIdle();
}

TEST_F(PermissionsTest, PollingWithoutAGrantRefreshesExactly120Times) {
  inputMonitoringAccess.granted = false;
  auto m = make();
  VoiceAppModelTestPeer peer(*m);
  m->requestInputMonitoringPermission();
  EXPECT_TRUE(store.boolValue("voice.inputMonitoring.requested.v1"));
  EXPECT_EQ(inputMonitoringAccess.requests, 1);
  EXPECT_THAT(workspace.openedURLs, ElementsAre(kPane + "Privacy_ListenEvent"));
  EXPECT_EQ(m->inputMonitoringPermission(), P::denied);
  poll(119);
  EXPECT_EQ(peer.permissionPolls(), 119);
  poll(1);
  EXPECT_EQ(peer.permissionPolls(), 120);
  executor.advance(std::chrono::seconds(60));
  EXPECT_EQ(peer.permissionPolls(), 120);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(PermissionsTest, AGrantStopsPollingAtTheNextPollAndARestartCountsFromZero) {
  inputMonitoringAccess.granted = false;
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  ASSERT_FALSE(m->isConductorHotKeyRegistered());
  m->requestInputMonitoringPermission();
  poll(40);
  EXPECT_EQ(peer.permissionPolls(), 40);
  // A second request restarts the count.
  m->requestInputMonitoringPermission();
  poll(119);
  EXPECT_EQ(peer.permissionPolls(), 159);
  // The grant comes in System Settings; the next poll publishes it and registers the keys.
  inputMonitoringAccess.granted = true;
  EXPECT_EQ(m->inputMonitoringPermission(), P::denied);
  poll(1);
  EXPECT_EQ(peer.permissionPolls(), 160);
  EXPECT_EQ(m->inputMonitoringPermission(), P::authorized);
  EXPECT_TRUE(m->isHotKeyRegistered());
  EXPECT_TRUE(m->isConductorHotKeyRegistered());
  executor.advance(std::chrono::seconds(60));
  EXPECT_EQ(peer.permissionPolls(), 160);
}

TEST_F(PermissionsTest, AGrantAtTheRequestOpensNothing) {
  inputMonitoringAccess.granted = false;
  inputMonitoringAccess.grantsOnRequest = true;
  auto m = make();
  VoiceAppModelTestPeer peer(*m);
  m->requestInputMonitoringPermission();
  EXPECT_TRUE(workspace.openedURLs.empty());
  EXPECT_EQ(m->inputMonitoringPermission(), P::authorized);
  // Polling still runs once and sees the grant.
  poll(1);
  EXPECT_EQ(peer.permissionPolls(), 1);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(PermissionsTest, ALinkThisDesktopCannotOpenIsPublishedAndLoggedOnce) {
  testing::LogRecorder log;
  workspace.opensURLs = false;
  auto m = make();
  EXPECT_FALSE(m->unopenedSettingsURL());
  m->openSoundInputSettings();
  EXPECT_EQ(m->unopenedSettingsURL(), "x-apple.systempreferences:com.apple.Sound-Settings.extension?input");
  int notices = 0;
  for (const auto& record : log.records()) {
    if (record.message.starts_with("event=settings_link_not_opened")) ++notices;
  }
  EXPECT_EQ(notices, 1);
  workspace.opensURLs = true;
  m->openSoundInputSettings();
  EXPECT_FALSE(m->unopenedSettingsURL());
}

TEST_F(PermissionsTest, ANewSessionWaitsForAPlanAndIsRefusedWithANoticeWhileAnActionRuns) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  peer.detailMessage() = "kept";
  conductor.pending = true;
  m->toggleDictation();
  EXPECT_TRUE(m->sessionState().is(VoiceSessionState::Case::idle));
  EXPECT_EQ(m->detailMessage(), "kept");
  conductor.pending = false;
  conductor.executing = true;
  m->toggleDictation();
  EXPECT_TRUE(m->sessionState().is(VoiceSessionState::Case::idle));
  EXPECT_EQ(m->detailMessage(),
            "The confirmed action is finishing. KivVoice will not interrupt it or start another voice session.");
}

}  // namespace
}  // namespace kiv
