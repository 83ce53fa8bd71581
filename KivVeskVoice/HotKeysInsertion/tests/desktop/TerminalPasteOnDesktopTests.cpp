// A real xterm on a private desktop with openbox. xterm shows no accessibility tree, so dictated
// text reaches it by paste; it takes Ctrl+V as the byte 0x16, so the paste must be Shift+Insert
// with the text on the PRIMARY selection, and both the user's CLIPBOARD and PRIMARY must come
// back afterwards. The terminal runs `cat` into a file, so every byte it passes on is seen.
#include "KivVeskVoice/HotKeysInsertion/tests/desktop/DesktopInsertionFixture.h"

#include "platform/EventModifierFlags.h"
#include "testsupport/WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program of the test, its standard output in `output`; ended by its process id.
class Spawned {
 public:
  Spawned(std::vector<std::string> arguments, const fs::path& output) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Spawned() {
    if (pid_ <= 0 || ended()) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  pid_t pid() const { return pid_; }
  bool ended() {
    if (pid_ <= 0 || done_) return true;
    done_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    return done_;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

class TerminalPasteOnDesktop : public DesktopInsertionTest {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/xterm", "/usr/bin/xclip"}) {
      if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (packages xterm and xclip)";
    }
    DesktopInsertionTest::SetUp();
    if (IsSkipped()) return;
    startDesktop(DesktopSession::Options{}, Target::none);
    ASSERT_FALSE(HasFatalFailure());
    windowManager = std::make_unique<WindowManager>();
    received = desktop->folder() / "received";
    // The shell hands `cat` every byte at once (no line editing, no echo).
    xterm = std::make_unique<Spawned>(
        std::vector<std::string>{"/usr/bin/xterm", "-geometry", "80x12", "-e", "/bin/sh", "-c",
                                 "stty -icanon -echo; exec cat > '" + received.string() + "'"},
        desktop->folder() / "xterm.log");
    ASSERT_TRUE(runUntil([&] {
      auto front = workspace->frontmostApplication();
      return front && front->windowClass == std::optional<std::string>("XTerm") && fs::exists(received);
    }, 30s)) << "xterm never came to the front";
  }
  void TearDown() override {
    xterm.reset();
    windowManager.reset();
    DesktopInsertionTest::TearDown();
  }

  // Another program (xclip) owns the selection with `text`, as after the user copied or selected.
  void ownedElsewhere(const char* selectionName, const std::string& text) {
    const fs::path file = desktop->folder() / (std::string(selectionName) + ".in");
    std::ofstream(file) << text;
    Spawned owner({"/usr/bin/xclip", "-selection", selectionName, "-i", file.string()}, desktop->folder() / "xclip.log");
    ASSERT_TRUE(runUntil([&] { return owner.ended(); }, 10s));
    ASSERT_TRUE(runUntil([&] { return read(selectionName) == text; }, 10s)) << selectionName;
  }

  // The selection as another program reads it from the X server; our event loop serves it
  // when we own it.
  std::optional<std::string> read(const char* selectionName) {
    const fs::path file = desktop->folder() / (std::string(selectionName) + ".out");
    Spawned reader({"/usr/bin/xclip", "-o", "-selection", selectionName}, file);
    if (!runUntil([&] { return reader.ended(); }, 10s)) return std::nullopt;
    return readFile(file);
  }

  // Shift+Insert typed by the user.
  void pressShiftInsert() {
    using namespace EventModifierFlags;
    for (const auto& [code, down] : std::vector<std::pair<std::uint16_t, bool>>{{56, true}, {114, true}, {114, false}, {56, false}}) {
      keyEvents->post(*keyEvents->makeKeyEvent(code, down, down || code == 114 ? shift : 0));
      runFor(15ms);
    }
  }

  std::unique_ptr<WindowManager> windowManager;
  std::unique_ptr<Spawned> xterm;
  fs::path received;
};

TEST_F(TerminalPasteOnDesktop, TheTextArrivesByShiftInsertAndBothSelectionsComeBack) {
  ownedElsewhere("clipboard", "user's copy");
  ownedElsewhere("primary", "user's selection");

  auto snapshot = service->captureFocusedTarget();
  ASSERT_EQ(describe(snapshot), "frontmostPaste");
  EXPECT_EQ(describe(insert("dictated words", *snapshot)), "(false, false)");
  EXPECT_TRUE(runUntil([&] { return readFile(received) == "dictated words"; }, 10s)) << readFile(received);
  EXPECT_EQ(readFile(received).find('\x16'), std::string::npos) << "a literal Ctrl+V reached the terminal";

  runFor(TextInsertionService::pasteRestoreDelay + 300ms);
  EXPECT_FALSE(service->hasOutstandingCompatibilityPaste());
  EXPECT_EQ(read("clipboard"), "user's copy");
  EXPECT_EQ(read("primary"), "user's selection");
  // The terminal itself pastes the user's selection again.
  pressShiftInsert();
  EXPECT_TRUE(runUntil([&] { return readFile(received) == "dictated wordsuser's selection"; }, 10s))
      << readFile(received);
}

TEST_F(TerminalPasteOnDesktop, NothingOnTheSelectionsBeforeMeansNothingAfter) {
  auto snapshot = service->captureFocusedTarget();
  ASSERT_EQ(describe(snapshot), "frontmostPaste");
  EXPECT_EQ(describe(insert("second try", *snapshot)), "(false, false)");
  EXPECT_TRUE(runUntil([&] { return readFile(received) == "second try"; }, 10s)) << readFile(received);
  runFor(TextInsertionService::pasteRestoreDelay + 300ms);
  EXPECT_EQ(read("primary").value_or("?"), "");
  EXPECT_EQ(read("clipboard").value_or("?"), "");
}

}  // namespace
}  // namespace kiv::testing
