// Child processes started for real: system programs stand in for the children.
#include "platform/ChildProcess.h"
#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

// What one child handed to the executor, in order: output chunks, then its end.
struct Events {
  std::string output;
  bool outputEnded = false;
  bool endedAfterOutput = false;
  std::optional<ChildProcess::Termination> termination;
};

std::shared_ptr<ChildProcess> startChild(ManualExecutor& main, ChildProcess::Configuration configuration,
                                         Events& events) {
  auto child = ChildProcess::start(
      main, std::move(configuration),
      [&events](std::vector<std::uint8_t> bytes) {
        if (bytes.empty()) events.outputEnded = true;
        events.output.append(bytes.begin(), bytes.end());
      },
      [&events](ChildProcess::Termination t) {
        events.endedAfterOutput = events.outputEnded;
        events.termination = t;
      });
  EXPECT_TRUE(child) << (child ? "" : child.error().description);
  return child ? *child : nullptr;
}

bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(ChildProcess, PassesInputAndOutputAndEndsAfterItsOutput) {
  ManualExecutor main;
  Events events;
  auto child = startChild(main, {"/bin/cat", {}, std::vector<std::string>{}, true, true}, events);
  ASSERT_TRUE(child);
  const std::string text = "hello\nworld\n";
  ASSERT_TRUE(child->writeStandardInput(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  child->closeStandardInput();
  ASSERT_TRUE(pumpUntil(main, [&] { return events.termination.has_value(); }, 10000ms));
  EXPECT_EQ(events.output, text);
  EXPECT_TRUE(events.endedAfterOutput);
  EXPECT_EQ(events.termination, (ChildProcess::Termination{false, 0}));
  EXPECT_FALSE(child->isRunning());
  EXPECT_TRUE(reaped(child->pid()));
  // Writing to a child that has gone is an error, not SIGPIPE.
  EXPECT_FALSE(child->writeStandardInput(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), 1)));
}

TEST(ChildProcess, GetsExactlyItsEnvironmentArgumentsAndTheStandardStreams) {
  const int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(stray, 0);
  ManualExecutor main;
  Events events;
  auto child = startChild(main,
                          {"/bin/sh",
                           {"-c", "echo \"$0|$1\"; env; ls /proc/$$/fd; echo hidden >&2", "first arg", "second; $HOME"},
                           std::vector<std::string>{"HOME=/nowhere", "LANG=C"},
                           false,
                           true},
                          events);
  ::close(stray);
  ASSERT_TRUE(child);
  ASSERT_TRUE(pumpUntil(main, [&] { return events.termination.has_value(); }, 10000ms));
  // sh adds PWD of its own; nothing else of ours reaches it. Standard error went nowhere.
  EXPECT_EQ(events.output, "first arg|second; $HOME\nHOME=/nowhere\nLANG=C\nPWD=" +
                               std::filesystem::current_path().string() + "\n0\n1\n2\n");
}

TEST(ChildProcess, ClosingInputReleasesABlockedWriterAndSignalsEndTheChild) {
  ManualExecutor main;
  Events events;
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  // sleep never reads its input, so a large write blocks.
  auto child = startChild(main, {"/bin/sleep", {"30"}, std::nullopt, true, false}, events);
  ASSERT_TRUE(child);
  auto write = std::async(std::launch::async, [&] {
    const std::vector<std::uint8_t> bytes(8 * 1024 * 1024, 'x');
    return child->writeStandardInput(bytes);
  });
  EXPECT_EQ(write.wait_for(200ms), std::future_status::timeout);
  child->closeStandardInput();
  ASSERT_EQ(write.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(write.get());
  EXPECT_TRUE(child->isRunning());

  child->sendSignal(SIGTERM);
  ASSERT_TRUE(pumpUntil(main, [&] { return events.termination.has_value(); }, 10000ms));
  EXPECT_EQ(events.termination, (ChildProcess::Termination{true, SIGTERM}));
  EXPECT_TRUE(reaped(child->pid()));
  child->sendSignal(SIGKILL);  // ended: nothing is sent
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST(ChildProcess, AChildWhoseHandleIsGoneIsStillReapedAndReportsNothing) {
  ManualExecutor main;
  Events events;
  pid_t pid = -1;
  {
    auto child = startChild(main, {"/bin/sh", {"-c", "read line; echo late"}, std::nullopt, true, true}, events);
    ASSERT_TRUE(child);
    pid = child->pid();
  }  // input closed: the child reads its end and finishes
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!reaped(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(reaped(pid));
  main.runUntilIdle();
  EXPECT_FALSE(events.termination);
  EXPECT_TRUE(events.output.empty());
}

TEST(ChildProcess, ProgramsThatCannotStartAreErrors) {
  ManualExecutor main;
  const auto missing = ChildProcess::start(main, {"/nonexistent/program", {}, std::nullopt, true, true}, {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().domain, ChildProcess::errorDomain);
  EXPECT_EQ(missing.error().code, ENOENT);
  const auto directory = ChildProcess::start(main, {"/tmp", {}, std::nullopt, false, false}, {}, {});
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().code, EACCES);
}

// Children that a caller waits for on its own thread, with no executor.
TEST(ChildProcess, WaitsForTheEndUntilADeadlineAndReapsTheChild) {
  auto child = ChildProcess::start({"/bin/sh", {"-c", "exit 7"}, std::nullopt, false, false});
  ASSERT_TRUE(child);
  ASSERT_TRUE((*child)->waitUntilEnded(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ((*child)->termination(), (ChildProcess::Termination{false, 7}));
  EXPECT_TRUE(reaped((*child)->pid()));

  auto sleeper = ChildProcess::start({"/bin/sleep", {"30"}, std::nullopt, false, false});
  ASSERT_TRUE(sleeper);
  EXPECT_FALSE((*sleeper)->waitUntilEnded(std::chrono::steady_clock::now() + 50ms));
  EXPECT_TRUE((*sleeper)->isRunning());
  (*sleeper)->sendSignal(SIGKILL);
  ASSERT_TRUE((*sleeper)->waitUntilEnded(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ((*sleeper)->termination(), (ChildProcess::Termination{true, SIGKILL}));
  EXPECT_TRUE(reaped((*sleeper)->pid()));
  (*sleeper)->sendSignal(SIGKILL);  // after the end: sends nothing

  // Nobody would read the output of a child without an executor.
  const auto withOutput = ChildProcess::start({"/bin/true", {}, std::nullopt, false, true});
  ASSERT_FALSE(withOutput);
  EXPECT_EQ(withOutput.error().code, EINVAL);
}

TEST(ChildProcess, AWriteWithADeadlineGivesUpOnAChildThatNeverReads) {
  auto child = ChildProcess::start({"/bin/sleep", {"30"}, std::nullopt, true, false});
  ASSERT_TRUE(child);
  // Far more than a socket's buffer holds.
  const std::vector<std::uint8_t> bytes(8 * 1024 * 1024, 'x');
  const auto written = (*child)->writeStandardInput(bytes, std::chrono::steady_clock::now() + 100ms);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ETIMEDOUT);
  (*child)->sendSignal(SIGKILL);
  ASSERT_TRUE((*child)->waitUntilEnded(std::chrono::steady_clock::now() + 10s));

  // A child that has gone: an error, and no SIGPIPE.
  const std::vector<std::uint8_t> few(16, 'y');
  EXPECT_FALSE((*child)->writeStandardInput(few, std::chrono::steady_clock::now() + 10s));

  auto reader = ChildProcess::start({"/bin/sh", {"-c", "cat > /dev/null"}, std::nullopt, true, false});
  ASSERT_TRUE(reader);
  EXPECT_TRUE((*reader)->writeStandardInput(bytes, std::chrono::steady_clock::now() + 60s));
  (*reader)->closeStandardInput();
  ASSERT_TRUE((*reader)->waitUntilEnded(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ((*reader)->termination(), (ChildProcess::Termination{false, 0}));
}

}  // namespace
}  // namespace kiv
