// The controller's privacy events from the real Linux source: the login manager on a private
// system bus (a stand-in logind), read by LinuxSystemEvents and posted to the test's executor.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/tests/LogRecorder.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/PrivateSystemBus.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/StandInLogind.h"

#include <unistd.h>

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;

const std::string kLoginPrivacyMessage = "Dictation stopped because the Mac was locked or went to sleep.";

class LoginManagerTest : public SessionTestbed {
 protected:
  void SetUp() override { scopedEnvironment.set("XDG_SESSION_ID", std::nullopt); }

  std::unique_ptr<VoiceAppModel> makeStartedOnLinuxEvents() {
    VoiceAppModel::Environment env = environment();
    env.systemEvents = &linuxEvents;
    forgetSettings();
    auto m = make(std::move(env));
    VoiceAppModelTestPeer peer(*m);
    peer.microphonePermission() = VoicePermissionState::authorized;
    peer.speechPermission() = VoicePermissionState::authorized;
    m->setRouteGuardEnabled(false);
    executor.runUntilIdle();
    m->startup();
    executor.runUntilIdle();
    return m;
  }
  template <class Pred>
  bool pump(Pred done) {
    return testsupport::pumpUntil(executor, done, 10s);
  }

  testing::LogRecorder log;
  testing::ScopedEnvironment scopedEnvironment;
  LinuxSystemEvents linuxEvents{keyboard, screens, &executor};
};

TEST_F(LoginManagerTest, ASleepWhileAResultWaitsClearsItBeforeTheInhibitorGoes) {
  testing::PrivateSystemBus bus;
  testing::StandInLogind logind(bus.address());
  logind.addSession("4", getpid(), true);
  auto m = makeStartedOnLinuxEvents();
  ASSERT_TRUE(pump([&] { return logind.openInhibitors() == 1; }));

  VoiceAppModelTestPeer peer(*m);
  peer.sessionState() = VoiceSessionState::Ready{};
  peer.finalTranscript() = "a ready result";
  peer.resultNeedsInsertion() = true;
  peer.pendingTarget() = std::make_shared<const FakeInsertionTarget>("field");
  int inhibitorsWhenCleared = -1;
  conductor.onClear = [&] { inhibitorsWhenCleared = logind.openInhibitors(); };
  logind.emitPrepareForSleep(true);
  ASSERT_TRUE(pump([&] { return m->detailMessage() == kLoginPrivacyMessage; }));
  EXPECT_TRUE(m->sessionState().is(C::idle));
  EXPECT_EQ(m->finalTranscript(), "");
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_FALSE(peer.pendingTarget());
  EXPECT_EQ(inhibitorsWhenCleared, 1);
  EXPECT_TRUE(pump([&] { return logind.openInhibitors() == 0; }));
  conductor.onClear = nullptr;

  // Shut-down ends the observation and gives the inhibitor taken on resume back.
  logind.emitPrepareForSleep(false);
  ASSERT_TRUE(pump([&] { return logind.openInhibitors() == 1; }));
  m->shutdown();
  EXPECT_FALSE(linuxEvents.isObservingLoginManager());
  EXPECT_EQ(logind.openInhibitors(), 0);
}

TEST_F(LoginManagerTest, WithoutASystemBusStartUpIsUnaffected) {
  scopedEnvironment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kivvoice-test-system-bus");
  auto m = makeStartedOnLinuxEvents();
  VoiceAppModelTestPeer peer(*m);
  EXPECT_TRUE(peer.startupCompleted());
  EXPECT_TRUE(peer.shortcutRegistrationCompleted());
  EXPECT_TRUE(m->isHotKeyRegistered());
  EXPECT_EQ(peer.workspaceObserverTokens().size(), 3u);
  EXPECT_TRUE(linuxEvents.isObservingLoginManager());
  const auto notices = [&] {
    std::vector<std::string> found;
    for (const LogRecord& r : log.records()) {
      // The login manager's own; the accessibility switch's bus has its own notice.
      if (r.category == "SystemEvents" && r.message.starts_with("event=login")) found.push_back(r.message);
    }
    return found;
  };
  ASSERT_TRUE(pump([&] { return !notices().empty(); }));
  EXPECT_EQ(notices(), std::vector<std::string>{"event=login_manager_unavailable reason=no_system_bus"});
  EXPECT_EQ(m->detailMessage(), "");
  m->shutdown();
  EXPECT_FALSE(linuxEvents.isObservingLoginManager());
}

}  // namespace
}  // namespace kiv
