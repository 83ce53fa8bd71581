// SIGTERM and SIGINT end the program within 2 s whatever its main thread is doing: by the
// normal quit path when the event loop runs, by the watch's own exit when the main thread is
// stuck, and never in the middle of a file write. The probe program takes the signals as the
// application does (TerminationProbe.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Probe {
 public:
  explicit Probe(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KIV_TERMINATION_PROBE);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
  }
  ~Probe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  // Whether it printed "ready" within 10 s.
  bool ready() {
    std::string line;
    pollfd p{output_, POLLIN, 0};
    while (::poll(&p, 1, 10000) == 1) {
      char c;
      if (::read(output_, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line == "ready";
  }
  void signal(int number) const { ::kill(pid_, number); }
  // The wait status once it ended within `limit`, and how long that took.
  std::optional<int> waitForEnd(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(TerminationSignals, EachSignalEndsTheProgramWithinTwoSecondsWhateverTheMainThreadDoes) {
  struct Case {
    const char* mode;
    int signal;
    bool endedBySignal;
  };
  for (const Case& c : {Case{"quits", SIGTERM, false}, Case{"quits", SIGINT, false}, Case{"stuck", SIGTERM, true},
                        Case{"stuck", SIGINT, true}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + strsignal(c.signal));
    Probe probe({c.mode});
    ASSERT_TRUE(probe.ready());
    const auto sent = Clock::now();
    probe.signal(c.signal);
    const auto status = probe.waitForEnd(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_LT(millisecondsSince(sent), 2000);
    if (c.endedBySignal) {
      // Stuck: ended by the signal's own action once the grace passed, as if never caught.
      EXPECT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), c.signal);
      EXPECT_GE(millisecondsSince(sent), 1000);
    } else {
      EXPECT_TRUE(WIFEXITED(*status));
      EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
  }
}

TEST(TerminationSignals, ASecondSignalEndsAStuckProgramAtOnce) {
  Probe probe({"stuck"});
  ASSERT_TRUE(probe.ready());
  probe.signal(SIGINT);
  std::this_thread::sleep_for(100ms);
  const auto second = Clock::now();
  probe.signal(SIGINT);
  const auto status = probe.waitForEnd(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_LT(millisecondsSince(second), 500);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
}

TEST(TerminationSignals, AWriteInProgressFinishesBeforeTheProgramIsEnded) {
  char pattern[] = "/tmp/kiv-termination-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path file = folder / "settings.json";
  {
    std::ofstream(file) << "the old content";
  }
  Probe probe({"writing", file.string()});
  ASSERT_TRUE(probe.ready());
  const auto sent = Clock::now();
  probe.signal(SIGTERM);
  const auto status = probe.waitForEnd(5s);
  ASSERT_TRUE(status.has_value());
  // The write outlasted the grace; the watch let it finish, then ended the program.
  EXPECT_GE(millisecondsSince(sent), 1500);
  EXPECT_LT(millisecondsSince(sent), 2000);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  std::stringstream content;
  content << std::ifstream(file).rdbuf();
  EXPECT_EQ(content.str(), "the whole content");
  // Nothing half-written beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);
  fs::remove_all(folder);
}

// What must be written before the end is written on the signal's arrival, while the main thread
// is still stuck, and once more just before the watch ends the process.
TEST(TerminationSignals, TheWorkBeforeTheEndRunsAtTheSignalAndAgainBeforeAForcedEnd) {
  char pattern[] = "/tmp/kiv-termination-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path file = folder / "settings.json";
  const auto content = [&] {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  };
  Probe probe({"saving", file.string()});
  ASSERT_TRUE(probe.ready());
  const auto sent = Clock::now();
  probe.signal(SIGTERM);
  while (!fs::exists(file) && millisecondsSince(sent) < 1000) std::this_thread::sleep_for(2ms);
  EXPECT_LT(millisecondsSince(sent), 500);
  EXPECT_EQ(content(), "run 1");
  const auto status = probe.waitForEnd(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_EQ(content(), "run 2");
  fs::remove_all(folder);
}

}  // namespace
