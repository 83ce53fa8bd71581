// The helper program itself, started as a separate process from a bundle laid out in a
// temporary folder (its runtime folder and home folder there too), with the application
// played by a small test program from its own bundle. Most tests run the test build, whose
// QA application path lies in the build tree's qa-tree/; only these tests use that folder,
// one at a time (CTest's resource lock), and they remove it again.
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceInputMethodClient.h"

#include "common/Uuid.h"
#include "inputbridge/tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

const std::string qaHelperInfo =
    R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":"com.kivvoice.inputmethod_Connection","KivVoiceAdHocQAMode":true})";

class HelperProgramTest : public ::testing::Test {
 protected:
  HelperProgramTest() {
    fs::remove_all(KIV_QA_TREE);
    fs::create_directory(runtime());
    ::chmod(runtime().c_str(), 0700);
    fs::create_directory(home());
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("KIV_TEST_INPUT_SESSION");
  }
  ~HelperProgramTest() override { fs::remove_all(KIV_QA_TREE); }

  fs::path runtime() const { return tmp.path() / "run"; }
  fs::path home() const { return tmp.path() / "home"; }
  fs::path socketPath() const { return KivVoiceInputBridgeSocketLocation::socketURL(runtime()); }
  fs::path application() const { return tmp.path() / "KivVoice.app"; }
  // The helper runs from the application's bundle.
  fs::path installedHelper() const { return KivVoiceInputMethodClient::shippedCompanionURL(application()); }

  // Lays `program` out as the helper bundle at `bundle`, signed, with `info`.
  static void placeHelper(const fs::path& bundle, const fs::path& program, const std::string& info) {
    auto exe = bundle / "Contents/MacOS/KivVoiceInputMethod";
    fs::create_directories(exe.parent_path());
    // A watchdog of an earlier start may still be running the old file for a moment.
    fs::remove(exe);
    fs::copy_file(program, exe, fs::copy_options::overwrite_existing);
    test::signExecutable(exe, "com.kivvoice.inputmethod");
    test::writeFile(bundle / "Contents/Info.json", info);
  }
  // The application with the helper's test build in its bundle, the application at the test
  // build's QA path.
  void install(const std::string& helperInfo = qaHelperInfo) {
    auto exe = application() / "Contents/MacOS/KivVoice";
    fs::create_directories(exe.parent_path());
    fs::copy_file(KIV_TEST_APPLICATION, exe);
    test::signExecutable(exe, "com.kivvoice.app");
    test::writeFile(application() / "Contents/Info.json",
                    R"({"CFBundleIdentifier":"com.kivvoice.app","KivVoiceAdHocQAMode":true})");
    placeHelper(installedHelper(), KIV_HELPER_TEST_BUILD, helperInfo);
    fs::create_directories(fs::path(KIV_QA_TREE) / "Applications");
    fs::create_directory_symlink(application(), fs::path(KIV_QA_TREE) / "Applications/KivVoice.app");
  }

  std::unique_ptr<ChildProcess> startHelper() {
    return std::make_unique<ChildProcess>(installedHelper() / "Contents/MacOS/KivVoiceInputMethod",
                                          std::vector<std::string>{});
  }
  // Waits, in real time, until the helper has made its socket, one other than the socket
  // `stale` if given (false after 20 s).
  bool socketAppears(std::optional<ino_t> stale = std::nullopt) const {
    for (int i = 0; i < 2000; ++i) {
      struct stat st {};
      if (::lstat(socketPath().c_str(), &st) == 0 && st.st_ino != stale) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // What the application copy prints for one request.
  std::string submit(const Uuid& requestID, double issuedAt, int targetProcess, const std::string& text) {
    ChildProcess app(application() / "Contents/MacOS/KivVoice",
                     {"submit", requestID.string(), std::to_string(issuedAt), std::to_string(targetProcess),
                      "com.example.editor", text});
    auto [output, status] = app.finish();
    EXPECT_EQ(status, 0);
    return output;
  }
  std::string submit() {
    return submit(Uuid::random(), millisecondsSince1970(bridgeDateNow()), 4242, "from the application");
  }

  test::TempDir tmp;
};

TEST_F(HelperProgramTest, ExitsWithStatusOneWhenItCannotStart) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool socketMade;  // the failure comes after the socket was made
  } cases[] = {
      {"QA mode without the application",
       [&] { placeHelper(installedHelper(), KIV_HELPER_TEST_BUILD, qaHelperInfo); }, false},
      // The temporary folder can be changed by every user.
      {"production in a folder others can change",
       [&] {
         placeHelper(installedHelper(), KIV_HELPER_PROGRAM,
                     R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":"c"})");
       },
       false},
      {"empty connection name",
       [&] {
         install(R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":"","KivVoiceAdHocQAMode":true})");
       },
       true},
      {"connection name not a string",
       [&] {
         install(R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":1,"KivVoiceAdHocQAMode":true})");
       },
       true},
      {"empty bundle identifier",
       [&] {
         install(R"({"CFBundleIdentifier":"","InputMethodConnectionName":"c","KivVoiceAdHocQAMode":true})");
       },
       true},
  };
  for (const auto& c : cases) {
    fs::remove_all(KIV_QA_TREE);
    fs::remove_all(home());
    fs::remove_all(application());
    fs::remove_all(socketPath().parent_path());
    c.prepare();
    auto [output, status] = startHelper()->finish();
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(output, "") << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(socketPath())), c.socketMade) << c.name;
    if (!c.socketMade) {
      EXPECT_FALSE(fs::exists(socketPath().parent_path())) << c.name;
    }
  }
}

TEST_F(HelperProgramTest, ASocketLeftByAFailedStartIsReplacedByTheNextStart) {
  install(R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":"","KivVoiceAdHocQAMode":true})");
  EXPECT_EQ(startHelper()->finish().second, 1);
  ASSERT_TRUE(fs::exists(fs::symlink_status(socketPath())));
  // A second name keeps the left socket's inode in use, so the new socket cannot reuse it.
  ASSERT_EQ(::link(socketPath().c_str(), (tmp.path() / "left").c_str()), 0);
  struct stat left {};
  ::lstat(socketPath().c_str(), &left);

  placeHelper(installedHelper(), KIV_HELPER_TEST_BUILD, qaHelperInfo);
  placeHelper(KivVoiceInputMethodClient::shippedCompanionURL(application()), KIV_HELPER_TEST_BUILD, qaHelperInfo);
  auto helper = startHelper();
  ASSERT_TRUE(socketAppears(left.st_ino));
  EXPECT_EQ(submit(), "blocked\n");
  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->finish().second, 0);
}

TEST_F(HelperProgramTest, ASecondCopyExitsAndTheFirstKeepsServing) {
  install();
  auto first = startHelper();
  ASSERT_TRUE(socketAppears());
  struct stat before {};
  ::lstat(socketPath().c_str(), &before);
  EXPECT_EQ(startHelper()->finish().second, 1);
  struct stat after {};
  ::lstat(socketPath().c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(submit(), "blocked\n");
}

TEST_F(HelperProgramTest, TerminationExitsZeroAndRemovesTheSocket) {
  install();
  for (int signal : {SIGTERM, SIGINT}) {
    auto helper = startHelper();
    ASSERT_TRUE(socketAppears());
    ::kill(helper->pid(), signal);
    auto [output, status] = helper->finish();
    EXPECT_EQ(status, 0) << signal;
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath()))) << signal;
    EXPECT_TRUE(fs::exists(KivVoiceInputBridgeSocketLocation::lockURL(runtime()))) << signal;
  }
}

// The program starts the helper with its own standard output and error (a terminal, a log
// file) and whatever else it left open, and the helper outlives it: unless the log was asked
// for, the helper writes nothing there and keeps none of it open; asked, it keeps only its
// standard error, for the log.
TEST_F(HelperProgramTest, KeepsNothingItInheritedAndWritesOnlyTheLogItIsAskedFor) {
  install();
  for (const char* asked : {static_cast<const char*>(nullptr), "debug"}) {
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    struct stat pipeStat {};
    ASSERT_EQ(::fstat(output[1], &pipeStat), 0);
    const std::string ours = "pipe:[" + std::to_string(pipeStat.st_ino) + "]";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // A descriptor the program left open without close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, output[1], 9);
    if (asked) ::setenv("KIVVOICE_LOG", asked, 1);
    const std::string program = (installedHelper() / "Contents/MacOS/KivVoiceInputMethod").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::unsetenv("KIVVOICE_LOG");
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ASSERT_EQ(spawned, 0);
    ASSERT_TRUE(socketAppears());
    std::map<int, std::string> held;
    for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd")) {
      std::error_code ignored;
      held[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), ignored).string();
    }
    EXPECT_EQ(held[STDIN_FILENO], "/dev/null");
    EXPECT_EQ(held[STDOUT_FILENO], "/dev/null");
    EXPECT_EQ(held[STDERR_FILENO], asked ? ours : "/dev/null") << (asked ? asked : "not asked");
    // Descriptor 9 among them: the number may be the helper's own by now, never the program's.
    for (const auto& [fd, target] : held)
      if (fd != STDERR_FILENO) EXPECT_NE(target, ours) << fd;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Not asked, not a byte came: the pipe's only writer was the helper, and it wrote nothing.
    char byte;
    if (!asked) EXPECT_EQ(::read(output[0], &byte, 1), 0);
    ::close(output[0]);
  }
}

// On this system's desktop no input session is ever active, so a request that passes the
// gate is refused and the application may paste instead.
TEST_F(HelperProgramTest, TheApplicationGetsBlockedFromTheRunningHelper) {
  install();
  auto helper = startHelper();
  ASSERT_TRUE(socketAppears());
  EXPECT_EQ(submit(), "blocked\n");
  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->finish(), std::make_pair(std::string(), 0));
}

TEST_F(HelperProgramTest, ASimulatedSessionAcceptsARequestOnceAndRefusesItsReplay) {
  install();
  ::setenv("KIV_TEST_INPUT_SESSION", "4242 com.example.editor", 1);
  auto helper = startHelper();
  ASSERT_TRUE(socketAppears());
  auto requestID = Uuid::random();
  double issuedAt = millisecondsSince1970(bridgeDateNow());
  EXPECT_EQ(submit(requestID, issuedAt, 4242, "Grüße aus dem Test"), "accepted\n");
  EXPECT_EQ(helper->readLine(), "inserted Grüße aus dem Test");
  EXPECT_EQ(submit(requestID, issuedAt, 4242, "Grüße aus dem Test"), "blocked\n");
  EXPECT_EQ(submit(Uuid::random(), issuedAt, 4343, "another application"), "blocked\n");
  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->finish(), std::make_pair(std::string(), 0));  // nothing else was inserted
}

// What the helper holds, read from /proc: open descriptors, threads and resident memory.
struct Holdings {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  long residentKiB = 0;
};

Holdings holdingsOf(pid_t pid) {
  Holdings h;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(proc / "fd")) ++h.descriptors;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(proc / "task")) ++h.threads;
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) h.residentKiB = std::stol(line.substr(6));
  return h;
}

// How many connections to the helper's socket at `path` are open on its side, accepted or
// waiting to be: every one of them is listed in /proc/net/unix under the socket's path, beside
// the listening socket itself.
std::size_t connectionsTo(const fs::path& path) {
  std::ifstream table("/proc/net/unix");
  std::size_t listed = 0;
  for (std::string line; std::getline(table, line);) {
    const auto space = line.rfind(' ');
    if (space != std::string::npos && line.compare(space + 1, std::string::npos, path.string()) == 0) ++listed;
  }
  return listed > 0 ? listed - 1 : 0;
}

// 10,000 connections from the same user, 200 at a time, half of them sending a bad or partial
// frame and hanging up: every good one is answered, and the helper ends holding what it held.
TEST_F(HelperProgramTest, TenThousandConnectionsHalfOfThemBadLeaveNothingBehind) {
  install();
  auto helper = startHelper();
  ASSERT_TRUE(socketAppears());
  const auto load = [&](int connections) {
    ChildProcess app(application() / "Contents/MacOS/KivVoice",
                     {"load", socketPath().string(), std::to_string(connections), "200"});
    auto [output, status] = app.finish();
    // The last round's line holds the totals.
    const auto last = output.rfind('\n', output.size() >= 2 ? output.size() - 2 : 0);
    return std::make_pair(last == std::string::npos ? output : output.substr(last + 1), status);
  };
  // A first round brings the helper to its working size.
  EXPECT_EQ(load(400), std::make_pair(std::string("answered 200 of 200\n"), 0));
  // The helper answers a connection before it closes it, so the application may have read its
  // last answer and ended while the helper still holds that connection: what it holds is read
  // once it holds none (on a loaded machine, after the load ended; bounded by 30 s).
  const auto idle = [&] {
    for (int i = 0; i < 3000 && connectionsTo(socketPath()) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(connectionsTo(socketPath()), 0u);
    return holdingsOf(helper->pid());
  };
  const Holdings before = idle();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(load(10000), std::make_pair(std::string("answered 5000 of 5000\n"), 0));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const Holdings after = idle();
  std::printf("10000 connections in %.1f s; descriptors %zu -> %zu, threads %zu -> %zu, resident %ld -> %ld KiB\n",
              seconds, before.descriptors, after.descriptors, before.threads, after.threads, before.residentKiB,
              after.residentKiB);
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_LT(after.residentKiB, before.residentKiB + 4096);  // allocator noise, not growth per connection
  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->finish(), std::make_pair(std::string(), 0));
}

}  // namespace
}  // namespace kiv
