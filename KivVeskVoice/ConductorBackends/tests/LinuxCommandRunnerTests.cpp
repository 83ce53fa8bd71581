// The user's commands run as real child processes from a temporary commands folder: the four
// outcomes, the selected text on standard input byte for byte, the bounds that start nothing,
// the clean environment, the open file run in place of its path, and a command stopped at the
// time-out with everything it started.
#include "KivVeskVoice/ConductorBackends/LinuxCommandRunner.h"
#include "KivVeskVoice/ConductorBackends/BoundedProcessRun.h"
#include "KivVeskVoice/ConductorBackends/tests/CommandsFolder.h"
#include "common/ManualExecutor.h"
#include "platform/linux/ChildProcessLauncher.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace kiv {
namespace {

using RunResult = AppleShortcutsRunResult;
using testing::CommandsFolder;
namespace fs = std::filesystem;

std::string describe(RunResult result) {
  switch (result) {
    case RunResult::completed: return "completed";
    case RunResult::failed: return "failed";
    case RunResult::timedOut: return "timedOut";
    case RunResult::blocked: return "blocked";
  }
  return "?";
}

// The shortest time-out the runner takes; the stopping ladder adds up to two seconds.
constexpr double kShortTimeout = 1.0;

class LinuxCommandRunnerTest : public ::testing::Test {
 protected:
  RunResult run(const std::string& name, const std::optional<std::string>& text = std::nullopt,
             double timeout = 30.0) {
    return LinuxCommandRunner::runBlocking(LinuxCommandVerifier(folder.location()), timeout, name, text, launcher,
                                           {"HOME=" + folder.home().string(), "PATH=/usr/bin:/bin"});
  }

  // Whether a process is gone: reaped, or a zombie whose parent (the system's first process,
  // in a container perhaps one that never reaps) has not collected it yet.
  static bool isGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  }
  pid_t pidIn(const std::string& file) const {
    const auto text = folder.read(file);
    return text ? static_cast<pid_t>(std::stol(*text)) : 0;
  }

  CommandsFolder folder;
  ChildProcessLauncher launcher;
};

TEST_F(LinuxCommandRunnerTest, EachEndOfACommandIsItsOutcome) {
  struct Case {
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"exit 0", "completed"},
      {"exit 3", "failed"},
      {"kill -KILL $$", "failed"},       // killed by a signal
      {"echo noise; echo more >&2", "completed"},  // output goes nowhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    folder.write("tool", c.body);
    EXPECT_EQ(describe(run("tool")), c.expected);
  }
}

TEST_F(LinuxCommandRunnerTest, TheSelectedTextArrivesWholeOnStandardInputThenItsEnd) {
  folder.write("keep", "cat > " + folder.out("got"));
  std::string large;
  for (int i = 0; i < 1364; ++i) large += "ab\n\xE2\x82\xAC";  // "€" and line feeds, 6 bytes each
  large += std::string("\r\n\0z", 4);
  large += "\xF0\x9F\x98\x80";  // an emoji as the last four bytes: 8192 in all
  ASSERT_EQ(large.size(), 8192u);
  for (const std::string& text : {std::string("x"), std::string("  -- \"quoted\" $HOME `x`\n\ttab"), large}) {
    EXPECT_EQ(describe(run("keep", text)), "completed");
    EXPECT_EQ(folder.read("got"), text);
  }
  // Without a text, standard input is empty at once.
  EXPECT_EQ(describe(run("keep")), "completed");
  EXPECT_EQ(folder.read("got"), "");
}

TEST_F(LinuxCommandRunnerTest, OutOfBoundsStartsNothing) {
  folder.write("tool", "touch " + folder.out("started"));
  for (const std::string& name : {std::string(129, 'n'), std::string("a\tb"), std::string("a\nb"),
                                  std::string("a\u200Db"), std::string("")}) {
    folder.write(name.empty() ? "unused" : name, "touch " + folder.out("started"));
  }
  struct Case {
    std::string label;
    std::string name;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"129 scalars", std::string(129, 'n'), std::nullopt},
      {"a tab", "a\tb", std::nullopt},
      {"a line feed", "a\nb", std::nullopt},
      {"a zero-width joiner", "a\u200Db", std::nullopt},
      {"an empty name", "", std::nullopt},
      {"an empty text", "tool", std::string()},
      {"8193 bytes", "tool", std::string(8193, 'x')},
      {"text that is not UTF-8", "tool", std::string("\xFF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe(run(c.name, c.text)), "blocked");
    EXPECT_FALSE(folder.read("started").has_value());
  }
  // 128 scalars (of two bytes each) is a name that runs.
  std::string longest;
  for (int i = 0; i < 100; ++i) longest += "\xC3\xA9";  // "é"
  longest += std::string(28, 'n');
  folder.write(longest, "touch " + folder.out("started"));
  EXPECT_EQ(describe(run(longest)), "completed");
  EXPECT_TRUE(folder.read("started").has_value());
}

TEST_F(LinuxCommandRunnerTest, ARefusedCommandIsBlockedAndTheFolderIsMadeOnFirstUse) {
  fs::remove_all(folder.folder());
  EXPECT_EQ(describe(run("tool")), "blocked");
  struct stat st {};
  ASSERT_EQ(::stat(folder.folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  folder.write("tool", "exit 0", 0644);
  EXPECT_EQ(describe(run("tool")), "blocked");
}

TEST_F(LinuxCommandRunnerTest, TheCommandGetsOnlyTheSessionsBasicsAndNoArguments) {
  folder.write("env", "env > " + folder.out("env") + "; echo \"$#\" > " + folder.out("count"));
  EXPECT_EQ(describe(run("env")), "completed");
  const auto env = folder.read("env").value_or("");
  EXPECT_NE(env.find("HOME=" + folder.home().string() + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("PATH=/usr/bin:/bin\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("KIV_SECRET"), std::string::npos) << env;
  EXPECT_EQ(folder.read("count"), "0\n");

  // The runner takes exactly the six variables from its own environment.
  testing::ScopedEnvironment scoped;
  scoped.set("KIV_SECRET", "do not pass");
  scoped.set("DISPLAY", ":42");
  scoped.set("LANG", std::nullopt);
  const auto session = LinuxCommandRunner::sessionEnvironment();
  EXPECT_NE(std::find(session.begin(), session.end(), "DISPLAY=:42"), session.end());
  for (const auto& entry : session) {
    const auto name = entry.substr(0, entry.find('='));
    EXPECT_NE(std::find(std::begin(LinuxCommandRunner::sessionVariables),
                        std::end(LinuxCommandRunner::sessionVariables), name),
              std::end(LinuxCommandRunner::sessionVariables))
        << entry;
    EXPECT_NE(name, "LANG");
  }
}

// The file checked is the file run: a command swapped after the check does not run.
TEST_F(LinuxCommandRunnerTest, TheOpenedFileRunsEvenWhenItsPathChangesAfterTheCheck) {
  folder.write("tool", "echo checked > " + folder.out("ran"));
  auto opened = LinuxCommandVerifier(folder.location()).open("tool");
  ASSERT_TRUE(opened.has_value());
  const auto swapped = CommandsFolder::writeFile(folder.root() / "swap", "#!/bin/sh\necho swapped > " +
                                                                             folder.out("ran") + "\n", 0700);
  fs::rename(swapped, folder.folder() / "tool");
  ChildProcess::Configuration configuration;
  configuration.executable = opened->path();
  configuration.executableDescriptor = opened->descriptor();
  configuration.ownProcessGroup = true;
  EXPECT_EQ(describe(runBoundedProcess(launcher, configuration, std::nullopt, 30.0)), "completed");
  EXPECT_EQ(folder.read("ran"), "checked\n");
}

// Past the time-out the command's whole group is stopped: the command that ignores SIGTERM and
// its child are killed; a child that ignores SIGTERM outlives its parent only until the end of
// the run.
TEST_F(LinuxCommandRunnerTest, ATimedOutCommandLeavesNothingBehind) {
  const std::string record = "echo $$ > " + folder.out("parent") + "; ";
  struct Case {
    std::string label;
    std::string body;
  };
  const Case cases[] = {
      {"everything ignores SIGTERM",
       "trap '' TERM; " + record + "sleep 300 & echo $! > " + folder.out("child") + "; sleep 300"},
      {"only the child ignores SIGTERM",
       record + "(trap '' TERM; exec sleep 300) & echo $! > " + folder.out("child") + "; sleep 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    folder.write("stuck", c.body);
    EXPECT_EQ(describe(run("stuck", std::nullopt, kShortTimeout)), "timedOut");
    const pid_t parent = pidIn("parent");
    const pid_t child = pidIn("child");
    ASSERT_GT(parent, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(isGone(parent));
    // A killed orphan is collected by its new parent in its own time.
    for (int i = 0; i < 100 && !isGone(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(isGone(child));
    fs::remove(folder.root() / "parent");
    fs::remove(folder.root() / "child");
  }
}

TEST(LinuxCommandRunnerQueueTest, RunsOneAfterAnotherAndAnswersOnTheMainExecutor) {
  CommandsFolder folder;
  folder.write("first", "cat > " + folder.out("first"));
  folder.write("second", "exit 3");
  ManualExecutor main;
  LinuxCommandRunner runner(main, LinuxCommandVerifier(folder.location()), 0.0);
  EXPECT_EQ(runner.timeout(), 1.0);
  std::vector<std::string> heard;
  runner.run("first", "hello", [&](RunResult r) { heard.push_back("first " + describe(r)); });
  runner.run("second", std::nullopt, [&](RunResult r) { heard.push_back("second " + describe(r)); });
  runner.run("third", std::nullopt, [&](RunResult r) { heard.push_back("third " + describe(r)); });
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return heard.size() == 3; }, std::chrono::seconds(20)));
  EXPECT_EQ(heard, (std::vector<std::string>{"first completed", "second failed", "third blocked"}));
  EXPECT_EQ(folder.read("first"), "hello");
}

}  // namespace
}  // namespace kiv
