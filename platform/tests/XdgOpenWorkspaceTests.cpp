// URL opening on Linux: a real child process found on PATH (a stand-in opener that records
// its arguments), never a shell, and only for absolute URLs. Plus the Linux system
// notifications fed from the keyboard layout and the screen list.
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedScreenInfo.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/XdgOpenStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kiv {
namespace {

using namespace std::chrono_literals;

class XdgOpenWorkspaceTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  testsupport::XdgOpenStandIn opener;
};

TEST_F(XdgOpenWorkspaceTest, AnAbsoluteURLIsTheOpenersOnlyArgument) {
  XdgOpenWorkspace workspace(&executor);
  const std::string url = "https://example.invalid/a b?q=$(touch x)&r=`id`";
  EXPECT_FALSE(workspace.openURL(url)) << "a space is no URL";
  const std::string tricky = "https://example.invalid/?q=$(touch%20x);echo`id`";
  ASSERT_TRUE(workspace.openURL(tricky));
  ASSERT_TRUE(testsupport::pumpUntil(executor, [&] { return opener.hasFinished(); }, 10s));
  EXPECT_EQ(opener.arguments(), std::vector<std::string>{tricky});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x"));
}

TEST_F(XdgOpenWorkspaceTest, SettingsPanesAndNonURLsOpenNothing) {
  XdgOpenWorkspace workspace(&executor);
  for (const char* text : {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                           "--help", "-x:y", "relative/path", ":nothing", "", "1http://a", "http://a\tb"}) {
    EXPECT_FALSE(workspace.openURL(text)) << text;
  }
  // Without an executor to reap the opener nothing is started.
  EXPECT_FALSE(XdgOpenWorkspace(nullptr).openURL("https://example.invalid/"));
  // Without an opener on the path, nothing is opened.
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(workspace.openURL("https://example.invalid/"));
  executor.runUntilIdle();
  EXPECT_FALSE(opener.wasStarted());
}

TEST(XdgOpenWorkspaceURL, AbsoluteURLsHaveASchemeAndNoSpace) {
  struct Case {
    const char* text;
    bool absolute;
  };
  for (const auto& c : std::vector<Case>{{"https://a/b", true},
                                         {"mailto:someone@example.invalid", true},
                                         {"x-apple.systempreferences:pane?anchor", true},
                                         {"a+b-c.d:rest", true},
                                         {"https://a/b c", false},
                                         {"-https://a", false},
                                         {"/etc/passwd", false},
                                         {"C", false},
                                         {"http://a\x7f", false}}) {
    EXPECT_EQ(XdgOpenWorkspace::isAbsoluteURL(c.text), c.absolute) << c.text;
  }
}

TEST(LinuxSystemEvents, LayoutAndScreenChangesArePostedAndSleepNever) {
  SimulatedKeyboardLayout keyboard;
  SimulatedScreenInfo screens;
  using N = SystemEvents::Notification;
  std::map<N, int> posted;
  std::vector<Connection> connections;
  {
    LinuxSystemEvents events(keyboard, screens);
    for (N n : {N::selectedInputSourceChanged, N::sessionResignedActive, N::willSleep, N::screensDidSleep,
                N::screenParametersChanged}) {
      connections.push_back(events.observe(n, [&posted, n] { ++posted[n]; }));
    }
    keyboard.select(SimulatedKeyboardLayout::Layout::french);
    screens.setMainScreen(ScreenGeometry{});
    screens.setMainScreen(std::nullopt);
    EXPECT_EQ(posted, (std::map<N, int>{{N::selectedInputSourceChanged, 1}, {N::screenParametersChanged, 2}}));
    connections.clear();
    keyboard.select(SimulatedKeyboardLayout::Layout::us);
    EXPECT_EQ(posted[N::selectedInputSourceChanged], 1);
  }
  // Gone with its sources still there: nothing reaches it.
  keyboard.select(SimulatedKeyboardLayout::Layout::french);
  screens.setMainScreen(ScreenGeometry{});
}

// This user's applications from the process table: a program laid out as a bundle, with the
// bundle's identifier, run as a real child.
TEST(LinuxRunningApplicationsTest, AListedApplicationIsStoppedOnlyWhileItIsTheSameProcess) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/kiv-running-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const fs::path bundle = root / "Stand In.app";
  fs::create_directories(bundle / "Contents/MacOS");
  fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/Stand In");
  std::ofstream(bundle / "Contents/Info.json") << R"({"CFBundleIdentifier":"com.example.stand-in.)" << ::getpid()
                                               << R"("})";
  const std::string identifier = "com.example.stand-in." + std::to_string(::getpid());

  XdgOpenWorkspace workspace(nullptr);
  EXPECT_TRUE(workspace.runningApplications(identifier).empty());
  std::string program = (bundle / "Contents/MacOS/Stand In").string(), seconds = "60";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

  auto running = workspace.runningApplications(identifier);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].processIdentifier, pid);
  EXPECT_EQ(running[0].bundleIdentifier, identifier);
  EXPECT_EQ(running[0].bundleURL, bundle);
  EXPECT_FALSE(workspace.isTerminated(running[0]));

  // Listed as another launch of that process identifier: neither asked nor counted as running.
  auto other = running[0];
  other.launchTime += 1;
  EXPECT_FALSE(workspace.terminate(other));
  EXPECT_TRUE(workspace.isTerminated(other));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);

  ASSERT_TRUE(workspace.terminate(running[0]));
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(workspace.isTerminated(running[0])) << "an ended process counts before it is reaped";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(workspace.terminate(running[0]));
  EXPECT_TRUE(workspace.runningApplications(identifier).empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace kiv
