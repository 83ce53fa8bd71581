// Sleep and session resignation from the login manager, against a private system bus
// (dbus-daemon) with a stand-in logind on it; events arrive on a manual executor.
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/LogindSystemEvents.h"

#include "common/ManualExecutor.h"
#include "common/tests/LogRecorder.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedScreenInfo.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/PrivateSystemBus.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/StandInLogind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace kiv {
namespace {

using N = SystemEvents::Notification;
using testing::LogRecorder;
using testing::PrivateSystemBus;
using testing::ScopedEnvironment;
using testing::StandInLogind;
using namespace std::chrono_literals;

// This process's session and another user's.
const std::string kOwnSession = "2";
const std::string kOtherSession = "c7";

std::size_t threadCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator()));
}

class LogindSystemEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.set("XDG_SESSION_ID", std::nullopt);
    bus.emplace();
    logind.emplace(bus->address());
    logind->addSession(kOwnSession, getpid(), true);
    logind->addSession(kOtherSession, 1, true);
    for (N n : {N::willSleep, N::sessionResignedActive}) {
      connections.push_back(center.observe(n, [this, n] {
        seen.push_back(n);
        openInhibitorsInHandler.push_back(logind->openInhibitors());
      }));
    }
    baselineThreads = threadCount();
  }

  template <class Pred>
  bool pump(Pred done) {
    const bool reached = testsupport::pumpUntil(executor, done, 10s);
    executor.runUntilIdle();
    return reached;
  }
  // Started, with its matches in place and its inhibitor asked for.
  void startObserving(std::size_t inhibitCalls = 1) {
    events.startObserving();
    ASSERT_TRUE(pump([&] { return logind->inhibitCalls().size() == inhibitCalls; }));
  }
  // A sleep that must post: whatever an earlier signal posted is in `seen` before it.
  void sleepAsSentinel() {
    const auto sleeps = [&] { return std::count(seen.begin(), seen.end(), N::willSleep); };
    const auto before = sleeps();
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(pump([&] { return sleeps() > before; }));
  }
  std::vector<LogRecord> notices() const {
    std::vector<LogRecord> found;
    for (const LogRecord& r : log.records()) {
      if (r.category == "SystemEvents") found.push_back(r);
    }
    return found;
  }

  LogRecorder log;
  ScopedEnvironment environment;
  std::optional<PrivateSystemBus> bus;
  std::optional<StandInLogind> logind;
  ManualExecutor executor;
  SystemEventCenter center;
  std::vector<Connection> connections;
  std::vector<N> seen;
  std::vector<int> openInhibitorsInHandler;
  std::size_t baselineThreads = 0;
  LogindSystemEvents events{executor, center};
};

TEST_F(LogindSystemEventsTest, SleepPostsOnceAndReleasesTheInhibitorOnlyAfterTheHandlerRan) {
  startObserving();
  events.startObserving();  // already observing: nothing more
  EXPECT_EQ(logind->inhibitCalls(),
            (std::vector<StandInLogind::InhibitCall>{
                {"sleep", "KivVoice", "Erasing voice data that was not delivered", "delay"}}));
  EXPECT_EQ(logind->openInhibitors(), 1);

  logind->emitPrepareForSleep(true);
  ASSERT_TRUE(executor.waitForWork(std::chrono::milliseconds(10000)));
  // The event waits on the main executor, and so does the inhibitor.
  EXPECT_EQ(logind->openInhibitors(), 1);
  ASSERT_TRUE(pump([&] { return logind->openInhibitors() == 0; }));
  EXPECT_EQ(seen, std::vector<N>{N::willSleep});
  EXPECT_EQ(openInhibitorsInHandler, std::vector<int>{1});

  // The resume posts nothing and takes a new inhibitor.
  logind->emitPrepareForSleep(false);
  ASSERT_TRUE(pump([&] { return logind->inhibitCalls().size() == 2 && logind->openInhibitors() == 1; }));
  EXPECT_EQ(seen, std::vector<N>{N::willSleep});

  // Which the next sleep releases in turn.
  sleepAsSentinel();
  ASSERT_TRUE(pump([&] { return logind->openInhibitors() == 0; }));
  EXPECT_EQ(seen, (std::vector<N>{N::willSleep, N::willSleep}));
  EXPECT_EQ(openInhibitorsInHandler, (std::vector<int>{1, 1}));
  EXPECT_TRUE(notices().empty());
}

TEST_F(LogindSystemEventsTest, OnlyThisSessionTurningInactivePosts) {
  startObserving();
  logind->setActive(kOtherSession, false);
  logind->setActive(kOwnSession, true);
  logind->setActive(kOwnSession, false);
  logind->setActive(kOwnSession, false);  // the same resignation again
  logind->setActive(kOwnSession, true);
  logind->setActive(kOwnSession, false);
  sleepAsSentinel();
  EXPECT_EQ(seen, (std::vector<N>{N::sessionResignedActive, N::sessionResignedActive, N::willSleep}));
}

TEST_F(LogindSystemEventsTest, TheSessionIsTheOneNamedInTheEnvironmentElseThisProcesssOne) {
  struct Case {
    std::optional<std::string> sessionId;
    std::string resigning;
  };
  for (const Case& c : {Case{kOtherSession, kOtherSession}, Case{"99", kOwnSession}, Case{"", kOwnSession}}) {
    SCOPED_TRACE(c.sessionId.value_or("(unset)"));
    ScopedEnvironment scoped;
    scoped.set("XDG_SESSION_ID", c.sessionId);
    seen.clear();
    logind->setActive(kOwnSession, true);
    logind->setActive(kOtherSession, true);
    startObserving(logind->inhibitCalls().size() + 1);
    logind->setActive(c.resigning == kOwnSession ? kOtherSession : kOwnSession, false);
    logind->setActive(c.resigning, false);
    sleepAsSentinel();
    EXPECT_EQ(seen, (std::vector<N>{N::sessionResignedActive, N::willSleep}));
    events.stopObserving();
  }
}

TEST_F(LogindSystemEventsTest, WithoutASessionOnlySleepIsObserved) {
  logind.reset();
  logind.emplace(bus->address());
  logind->addSession(kOtherSession, 1, true);
  startObserving();
  logind->setActive(kOtherSession, false);
  sleepAsSentinel();
  EXPECT_EQ(seen, std::vector<N>{N::willSleep});
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].message, "event=login_session_unknown");
}

TEST_F(LogindSystemEventsTest, MalformedSignalsAndOtherSendersAreIgnored) {
  startObserving();
  logind->emitMalformedPrepareForSleep();
  logind->emitActiveAsText(kOwnSession);
  logind->emitPrepareForSleepFromImpostor(true);
  logind->setActive(kOwnSession, false);
  sleepAsSentinel();
  EXPECT_EQ(seen, (std::vector<N>{N::sessionResignedActive, N::willSleep}));
  std::vector<std::string> messages;
  for (const LogRecord& r : notices()) {
    EXPECT_EQ(r.level, LogLevel::notice);
    messages.push_back(r.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "event=login_signal_ignored signal=PrepareForSleep reason=malformed",
                          "event=login_signal_ignored signal=PropertiesChanged reason=malformed"}));
}

TEST_F(LogindSystemEventsTest, ARefusedInhibitorIsLoggedOnceAndSleepIsStillPosted) {
  logind->refuseInhibitors(true);
  startObserving();
  logind->emitPrepareForSleep(true);
  logind->emitPrepareForSleep(false);
  ASSERT_TRUE(pump([&] { return logind->inhibitCalls().size() == 2; }));
  sleepAsSentinel();
  EXPECT_EQ(seen, (std::vector<N>{N::willSleep, N::willSleep}));
  EXPECT_EQ(logind->openInhibitors(), 0);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].message, "event=sleep_inhibitor_unavailable reason=org.freedesktop.DBus.Error.AccessDenied");
}

TEST_F(LogindSystemEventsTest, WithoutABusOrALoginManagerOneNoticeAndNothingPosted) {
  struct Case {
    bool bus;
    std::string notice;
  };
  logind.reset();
  baselineThreads = threadCount();
  for (const Case& c : {Case{false, "event=login_manager_unavailable reason=no_system_bus"},
                        Case{true, "event=login_manager_unavailable reason=org.freedesktop.DBus.Error.ServiceUnknown"}}) {
    SCOPED_TRACE(c.notice);
    ScopedEnvironment scoped;
    if (!c.bus) scoped.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus->address() + ".missing");
    const std::size_t before = notices().size();
    events.startObserving();
    // The thread gives up on its own.
    ASSERT_TRUE(pump([&] { return notices().size() > before && threadCount() == baselineThreads; }));
    EXPECT_EQ(notices().size(), before + 1);
    EXPECT_EQ(notices().back().message, c.notice);
    events.stopObserving();
  }
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(LogindSystemEventsTest, AfterStopNothingArrivesAndTheThreadHasEnded) {
  startObserving();
  EXPECT_EQ(threadCount(), baselineThreads + 1);
  logind->emitPrepareForSleep(true);
  ASSERT_TRUE(executor.waitForWork(std::chrono::milliseconds(10000)));
  events.stopObserving();
  EXPECT_FALSE(events.isObserving());
  EXPECT_EQ(threadCount(), baselineThreads);
  // Read before the stop, run after it: posts nothing.
  executor.runUntilIdle();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(logind->openInhibitors(), 0);

  logind->emitPrepareForSleep(false);
  logind->emitPrepareForSleep(true);
  logind->setActive(kOwnSession, false);
  EXPECT_FALSE(executor.waitForWork(std::chrono::milliseconds(200)));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(logind->inhibitCalls().size(), 1u);
  // A new start observes afresh.
  startObserving(2);
  sleepAsSentinel();
  EXPECT_EQ(seen, std::vector<N>{N::willSleep});
}

TEST_F(LogindSystemEventsTest, TheLinuxEventsObserveTheLoginManagerWhileSomeoneObservesSleepOrTheSession) {
  SimulatedKeyboardLayout keyboard;
  SimulatedScreenInfo screens;
  LinuxSystemEvents linuxEvents(keyboard, screens, &executor);
  int sleeps = 0, resignations = 0;
  Connection layout = linuxEvents.observe(N::selectedInputSourceChanged, [] {});
  EXPECT_FALSE(linuxEvents.isObservingLoginManager());
  Connection sleep = linuxEvents.observe(N::willSleep, [&] { ++sleeps; });
  Connection resign = linuxEvents.observe(N::sessionResignedActive, [&] { ++resignations; });
  EXPECT_TRUE(linuxEvents.isObservingLoginManager());
  ASSERT_TRUE(pump([&] { return logind->inhibitCalls().size() == 1; }));
  logind->setActive(kOwnSession, false);
  logind->emitPrepareForSleep(true);
  ASSERT_TRUE(pump([&] { return sleeps == 1; }));
  EXPECT_EQ(resignations, 1);

  sleep.disconnect();
  EXPECT_TRUE(linuxEvents.isObservingLoginManager());
  resign.disconnect();
  EXPECT_FALSE(linuxEvents.isObservingLoginManager());
  EXPECT_EQ(threadCount(), baselineThreads);
  EXPECT_EQ(logind->openInhibitors(), 0);
}

}  // namespace
}  // namespace kiv
