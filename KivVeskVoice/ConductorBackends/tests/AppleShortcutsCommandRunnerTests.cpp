// The runner: its stopping ladder on a virtual clock with scripted processes, and whole runs of
// a real fake tool (tests/fake) started as a child process.
#include "KivVeskVoice/ConductorBackends/AppleShortcutsCommandRunner.h"
#include "common/ManualExecutor.h"
#include "platform/linux/ChildProcessLauncher.h"
#include "platform/sim/ScriptedProcessLauncher.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using RunResult = AppleShortcutsRunResult;
using Script = ScriptedProcessLauncher::Script;

// Hands out one fixed program, or none, and counts the questions.
class FixedVerifier final : public AppleShortcutsExecutableVerifying {
 public:
  explicit FixedVerifier(std::optional<fs::path> program) : program_(std::move(program)) {}
  std::optional<fs::path> verifiedExecutableURL() const override {
    ++asked;
    return program_;
  }
  mutable int asked = 0;

 private:
  std::optional<fs::path> program_;
};

const fs::path kTool = "/usr/bin/shortcuts";

// ---- The ladder on the virtual clock -------------------------------------------------------

struct LadderCase {
  const char* label;
  Script script;
  std::optional<std::string> text;
  RunResult result;
  // Each signal with the virtual time after the launch at which it was sent.
  std::vector<std::pair<int, std::chrono::milliseconds>> signals;
};

TEST(AppleShortcutsCommandRunnerLadder, MapsEachEndToItsOutcome) {
  const auto never = std::optional<std::chrono::nanoseconds>();
  auto script = [](std::optional<std::chrono::nanoseconds> endsAfter, ChildProcess::Termination ending = {},
                   std::optional<std::chrono::nanoseconds> endsAfterTerminate = 0ns,
                   std::chrono::nanoseconds endsAfterKill = 0ns) {
    Script s;
    s.endsAfter = endsAfter;
    s.ending = ending;
    s.endsAfterTerminate = endsAfterTerminate;
    s.endsAfterKill = endsAfterKill;
    return s;
  };
  Script launchFails;
  launchFails.launchError = PlatformError{ChildProcess::errorDomain, ENOENT, "missing"};
  Script neverReads = script(never);
  neverReads.takesInput = false;
  Script neverReadsIgnoresTerm = script(never, {}, never);
  neverReadsIgnoresTerm.takesInput = false;

  const LadderCase cases[] = {
      {"exit 0 at once", script(0s), std::nullopt, RunResult::completed, {}},
      {"exit 0 just before the deadline", script(30s - 1ns), std::nullopt, RunResult::completed, {}},
      {"exit 1", script(2s, {false, 1}), std::nullopt, RunResult::failed, {}},
      {"killed by a signal", script(2s, {true, SIGSEGV}), std::nullopt, RunResult::failed, {}},
      {"killed by a signal with status 0", script(2s, {true, 0}), std::nullopt, RunResult::failed, {}},
      {"launch error", launchFails, std::nullopt, RunResult::failed, {}},
      {"already ended at the deadline", script(30s), std::nullopt, RunResult::timedOut, {}},
      {"ends within the grace second", script(never, {}, 500ms), std::nullopt, RunResult::timedOut, {{SIGTERM, 30s}}},
      {"ends as the grace second ends", script(never, {}, 1s), std::nullopt, RunResult::timedOut, {{SIGTERM, 30s}}},
      {"ignores SIGTERM", script(never, {}, never), std::nullopt, RunResult::timedOut,
       {{SIGTERM, 30s}, {SIGKILL, 31s}}},
      {"outlives even the last second", script(never, {}, never, 5s), std::nullopt, RunResult::timedOut,
       {{SIGTERM, 30s}, {SIGKILL, 31s}}},
      {"takes its text and exits 0", script(1s), std::string("hello"), RunResult::completed, {}},
      {"does not take its text", neverReads, std::string("hello"), RunResult::failed, {{SIGTERM, 0s}}},
      {"does not take its text and ignores SIGTERM", neverReadsIgnoresTerm, std::string("hello"), RunResult::failed,
       {{SIGTERM, 0s}, {SIGKILL, 1s}}},
  };
  for (const auto& c : cases) {
    ManualExecutor clock;
    ScriptedProcessLauncher launcher(clock);
    launcher.enqueue(c.script);
    const FixedVerifier verifier(kTool);
    const auto result = AppleShortcutsCommandRunner::runBlocking(verifier, 30, "Log", c.text, launcher, kTool);
    EXPECT_EQ(result, c.result) << c.label;
    if (c.script.launchError) {
      EXPECT_TRUE(launcher.launches().empty()) << c.label;
      continue;
    }
    ASSERT_EQ(launcher.launches().size(), 1u) << c.label;
    const auto& record = *launcher.launches()[0];
    std::vector<std::pair<int, std::chrono::milliseconds>> signals;
    for (const auto& [signal, at] : record.signals)
      signals.emplace_back(signal, std::chrono::duration_cast<std::chrono::milliseconds>(at - record.launchedAt));
    EXPECT_EQ(signals, c.signals) << c.label;
    EXPECT_EQ(record.configuration.arguments, (std::vector<std::string>{"run", "Log"})) << c.label;
    EXPECT_EQ(record.configuration.connectsStandardInput, c.text.has_value()) << c.label;
    EXPECT_FALSE(record.configuration.connectsStandardOutput) << c.label;
    EXPECT_FALSE(record.configuration.environment.has_value()) << c.label;
    EXPECT_EQ(record.inputClosed, c.text.has_value()) << c.label;
    if (c.result != RunResult::failed && c.text) {
      EXPECT_EQ(std::string(record.input.begin(), record.input.end()), *c.text) << c.label;
    }
  }
}

TEST(AppleShortcutsCommandRunnerLadder, ARefusalStartsNothing) {
  const struct {
    const char* label;
    std::optional<fs::path> verified;
    std::string name;
    std::optional<std::string> text;
  } cases[] = {
      {"no verified program", std::nullopt, "Log", std::nullopt},
      {"a program elsewhere", fs::path("/bin/true"), "Log", std::nullopt},
      {"empty name", kTool, "", std::nullopt},
      {"name with a tab", kTool, "Lo\tg", std::nullopt},
      {"129 scalars", kTool, std::string(129, 'a'), std::nullopt},
      {"empty text", kTool, "Log", std::string()},
      {"8193 bytes", kTool, "Log", std::string(8193, 'a')},
  };
  for (const auto& c : cases) {
    ManualExecutor clock;
    ScriptedProcessLauncher launcher(clock);
    const FixedVerifier verifier(c.verified);
    EXPECT_EQ(AppleShortcutsCommandRunner::runBlocking(verifier, 30, c.name, c.text, launcher, kTool), RunResult::blocked)
        << c.label;
    EXPECT_EQ(verifier.asked, 1) << c.label;
    EXPECT_TRUE(launcher.launches().empty()) << c.label;
  }
}

TEST(AppleShortcutsCommandRunner, TheApplicationsRunnerBlocksEveryRunOnThisMachine) {
  ManualExecutor main;
  ManualExecutor clock;
  auto launcher = std::make_shared<ScriptedProcessLauncher>(clock);
  AppleShortcutsCommandRunner runner(main, std::make_shared<CanonicalAppleShortcutsExecutableVerifier>(), 30,
                                     {launcher});
  EXPECT_EQ(runner.timeout(), 30);
  EXPECT_EQ(runner.queueName(), "com.kivvoice.shortcuts-runner");
  std::vector<RunResult> results;
  runner.run("Log Mood", std::nullopt, [&](RunResult r) { results.push_back(r); });
  runner.run("Summarize", std::string("some text"), [&](RunResult r) { results.push_back(r); });
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return results.size() == 2; }, 10000ms));
  EXPECT_EQ(results, (std::vector<RunResult>{RunResult::blocked, RunResult::blocked}));
  EXPECT_TRUE(launcher->launches().empty());
}

// ---- Whole runs of the fake tool -----------------------------------------------------------

// What the fake tool recorded, one JSON object per line.
std::vector<nlohmann::json> readRecord(const fs::path& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Gone and reaped: no process and no zombie under this id.
bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class FakeToolRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kiv-fake-shortcuts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    record_ = folder_ / "record.jsonl";
    // The child inherits our environment, so this variable reaches it.
    ::setenv("KIV_FAKE_SHORTCUTS_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KIV_FAKE_SHORTCUTS_RECORD");
    fs::remove_all(folder_);
  }

  std::unique_ptr<AppleShortcutsCommandRunner> makeRunner(double timeout,
                                                          std::shared_ptr<ProcessLauncher> launcher = nullptr) {
    return std::make_unique<AppleShortcutsCommandRunner>(main_, std::make_shared<FixedVerifier>(fs::path(KIV_FAKE_SHORTCUTS_TOOL)),
                                                         timeout,
                                                         AppleShortcutsCommandRunner::Environment{launcher, KIV_FAKE_SHORTCUTS_TOOL});
  }

  RunResult run(AppleShortcutsCommandRunner& runner, const std::string& name, std::optional<std::string> text = {}) {
    std::optional<RunResult> result;
    runner.run(name, std::move(text), [&](RunResult r) { result = r; });
    EXPECT_TRUE(testsupport::pumpUntil(main_, [&] { return result.has_value(); }, 30000ms));
    return result.value_or(RunResult::blocked);
  }

  ManualExecutor main_;
  fs::path folder_;
  fs::path record_;
};

TEST_F(FakeToolRuns, ExitStatusAndSignalGiveTheirOutcomes) {
  auto runner = makeRunner(30);
  EXPECT_EQ(run(*runner, "ok"), RunResult::completed);
  EXPECT_EQ(run(*runner, "exit 1"), RunResult::failed);
  EXPECT_EQ(run(*runner, "exit 0"), RunResult::completed);
  EXPECT_EQ(run(*runner, "signal"), RunResult::failed);
  for (const auto& line : readRecord(record_)) EXPECT_TRUE(isGone(line["pid"].get<pid_t>()));
}

TEST_F(FakeToolRuns, PassesArgumentsUntouchedAndInheritsEnvironmentAndFolder) {
  auto runner = makeRunner(30);
  const std::vector<std::string> names = {"-h", "--flag value", "Log \"my\" 'mood'", "$(id); echo hi"};
  for (const auto& name : names) EXPECT_EQ(run(*runner, name), RunResult::completed) << name;
  const auto lines = readRecord(record_);
  std::vector<std::vector<std::string>> arguments;
  for (const auto& line : lines) {
    if (line["event"] != "start") continue;
    arguments.push_back(line["arguments"].get<std::vector<std::string>>());
    EXPECT_EQ(line["cwd"], fs::current_path().string());
    EXPECT_EQ(line["input"], "device");  // no text: the null device
    EXPECT_EQ(line["stdin"], "");
    EXPECT_EQ(line["eof"], true);
  }
  std::vector<std::vector<std::string>> expected;
  for (const auto& name : names) expected.push_back({"run", name});
  EXPECT_EQ(arguments, expected);
}

TEST_F(FakeToolRuns, HandsOverTheWholeTextThenTheEnd) {
  auto runner = makeRunner(30);
  std::string text;
  while (text.size() < 8192) text += "é";
  ASSERT_EQ(text.size(), 8192u);
  EXPECT_EQ(run(*runner, "ok", text), RunResult::completed);
  EXPECT_EQ(run(*runner, "ok", std::string("one line\n")), RunResult::completed);
  const auto lines = readRecord(record_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["input"], "socket");
  EXPECT_EQ(lines[0]["stdin"], text);
  EXPECT_EQ(lines[0]["eof"], true);
  EXPECT_EQ(lines[2]["stdin"], "one line\n");
}

// Starts the child, then waits for it to end before the runner writes, so the write surely
// meets a child that has gone.
class LaunchAndWaitForEnd final : public ProcessLauncher {
 public:
  std::expected<std::unique_ptr<LaunchedProcess>, PlatformError> launch(
      ChildProcess::Configuration configuration) override {
    auto launched = real_.launch(std::move(configuration));
    if (launched) ended = (*launched)->waitForEnd(10s);
    return launched;
  }
  bool ended = false;

 private:
  ChildProcessLauncher real_;
};

TEST_F(FakeToolRuns, AChildThatExitsWithoutReadingFailsTheRunWithoutSigpipe) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &before), 0);
  auto launcher = std::make_shared<LaunchAndWaitForEnd>();
  auto runner = makeRunner(30, launcher);
  // The child exits with status 0, so only the failed hand-over can make the run fail.
  EXPECT_EQ(run(*runner, "noread", std::string(8192, 'x')), RunResult::failed);
  EXPECT_TRUE(launcher->ended);
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // our signal handling is untouched
  EXPECT_EQ(run(*makeRunner(30), "ok", std::string("still here")), RunResult::completed);
}

TEST_F(FakeToolRuns, AChildThatIgnoresSigtermIsKilledAndReaped) {
  auto runner = makeRunner(1);
  EXPECT_EQ(run(*runner, "ignoreterm"), RunResult::timedOut);
  const auto lines = readRecord(record_);
  ASSERT_EQ(lines.size(), 1u);
  const pid_t pid = lines[0]["pid"].get<pid_t>();
  EXPECT_TRUE(isGone(pid));
  siginfo_t info{};
  EXPECT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1);  // no child of ours left
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(FakeToolRuns, RunsGoOneAfterAnotherInSubmissionOrder) {
  auto runner = makeRunner(30);
  std::vector<std::string> answered;
  runner->run("slow", std::nullopt, [&](RunResult r) { answered.push_back("slow " + std::to_string(int(r))); });
  runner->run("exit 2", std::nullopt, [&](RunResult r) { answered.push_back("exit " + std::to_string(int(r))); });
  runner->run("ok", std::string("x"), [&](RunResult r) { answered.push_back("ok " + std::to_string(int(r))); });
  ASSERT_TRUE(testsupport::pumpUntil(main_, [&] { return answered.size() == 3; }, 30000ms));
  EXPECT_EQ(answered, (std::vector<std::string>{"slow 0", "exit 1", "ok 0"}));
  std::vector<std::string> events;
  for (const auto& line : readRecord(record_))
    events.push_back(line["event"].get<std::string>() + " " + line.value("/arguments/1"_json_pointer, std::string()));
  EXPECT_EQ(events, (std::vector<std::string>{"start slow", "end ", "start exit 2", "start ok", "end "}));
}

}  // namespace
}  // namespace kiv
