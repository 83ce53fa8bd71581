// A real xterm on a private desktop with openbox. xterm shows no accessibility tree, so dictated
// text reaches it by paste; it takes Ctrl+V as the byte 0x16, so the paste must be Shift+Insert
// with the text on the PRIMARY selection, and both the user's CLIPBOARD and PRIMARY must come
// back afterwards. The terminal runs `cat` into a file, so every byte it passes on is seen. Owners
// that answer slowly, endlessly or oddly hold neither the main thread nor the dictation long.
#include "KivVeskVoice/HotKeysInsertion/tests/desktop/DesktopInsertionFixture.h"

#include "platform/EventModifierFlags.h"
#include "testsupport/ClipboardOwner.h"
#include "testsupport/MainThreadProbe.h"
#include "testsupport/WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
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
  std::optional<std::string> read(const char* selectionName, const std::string& type = {}) {
    const fs::path file = desktop->folder() / (std::string(selectionName) + ".out");
    std::vector<std::string> arguments{"/usr/bin/xclip", "-o", "-selection", selectionName};
    if (!type.empty()) arguments.insert(arguments.end(), {"-t", type});
    Spawned reader(arguments, file);
    if (!runUntil([&] { return reader.ended(); }, 10s)) return std::nullopt;
    return readFile(file);
  }

  // Our clipboard has been told of another owner since `count`, as it is long before a user who
  // just copied has dictated: a change it learns of while a paste saves refuses that paste.
  void seenByUs(const QtClipboardPasteboard& clipboard, std::int64_t count) {
    ASSERT_TRUE(runUntil([&] { return clipboard.changeCount() != count; }, 5s));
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

// Owners that would hold the save up, each in turn on one desktop: every dictation ends (pasted,
// or refused with nothing written) within 2.5 s, the main thread never waits on them, and what
// was pasted over comes back byte for byte.
TEST_F(TerminalPasteOnDesktop, OwnersThatHoldTheSaveUpHoldNeitherTheMainThreadNorTheDictation) {
  using namespace std::string_literals;
  const std::string text = "owner's text";
  std::vector<ClipboardType> tenTypes;
  for (int i = 0; i < 10; ++i) tenTypes.push_back({"application/x-slow-" + std::to_string(i), "slow " + std::to_string(i)});
  struct Case {
    const char* name;
    std::vector<ClipboardType> types;
    ClipboardOwnerOptions options;
    bool pasted;
  };
  const auto with = [](const std::function<void(ClipboardOwnerOptions&)>& set) {
    ClipboardOwnerOptions options;
    set(options);
    return options;
  };
  const Case cases[] = {
      {"data in parts that never end",
       {{"text/plain;charset=utf-8", text}, {"application/x-endless", std::nullopt}},
       with([](auto& o) { o.endless = {"application/x-endless"}; }),
       false},
      {"the list in parts that never end", {{"text/plain;charset=utf-8", text}}, with([](auto& o) { o.targetsEndless = true; }), false},
      {"20,000 types named by 4 KiB each",
       {{"text/plain;charset=utf-8", text}},
       with([](auto& o) {
         o.manyTargets = 20000;
         o.manyTargetNameLength = 4096;
       }),
       false},
      {"one type listed 1,000,000 times", {{"text/html", "<b>bold</b>"}}, with([](auto& o) { o.repeatFirst = 1000000; }), true},
      {"10 types answered after 480 ms each", tenTypes, with([](auto& o) { o.answerAfter = 480ms; }), false},
      // X11's atom names are bytes, not text: it comes back under exactly those.
      {"a type named by bytes that are not UTF-8",
       {{"text/plain;charset=utf-8", text}, {"x-bad-\xff\xfe-\xc3("s, "nineteen bytes here"}},
       {},
       true},
      // Firefox's "Copy Image" lists image/tiff and refuses it: no program can read it.
      {"a listed type its owner refuses",
       {{"text/html", "<img src=x>"}, {"image/tiff", std::nullopt}, {"image/png", "\x89PNG\r\n\x1a\n\x00\xff"s}},
       with([](auto& o) { o.refused = {"image/tiff"}; }),
       true},
  };
  int dictation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto countBefore = pasteboard->changeCount();
    std::unique_ptr<ClipboardOwner> owner;
    ASSERT_NO_THROW(owner = std::make_unique<ClipboardOwner>("x11", c.types, desktop->folder(), c.options));
    seenByUs(*pasteboard, countBefore);
    const std::string before = readFile(received);
    const std::string words = "dictation " + std::to_string(++dictation);
    auto snapshot = service->captureFocusedTarget();
    ASSERT_EQ(describe(snapshot), "frontmostPaste");
    MainThreadProbe probe(executor);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = describe(insert(words, *snapshot));
    const auto took = std::chrono::steady_clock::now() - start;
    probe.stop();
    std::printf("%s: %s after %lld ms, main thread waited at most %lld ms\n", c.name, outcome.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(probe.worstDelay()).count()));
    EXPECT_LT(took, 2500ms);
    EXPECT_LT(probe.worstDelay(), 100ms);
    if (!c.pasted) {
      EXPECT_EQ(outcome, "clipboardSaveFailed");
      runFor(300ms);
      EXPECT_EQ(readFile(received), before);
      EXPECT_EQ(owner->lostCount(), 0) << owner->log();
      continue;
    }
    EXPECT_EQ(outcome, "(false, false)");
    EXPECT_TRUE(runUntil([&] { return readFile(received) == before + words; }, 10s)) << readFile(received);
    runFor(TextInsertionService::pasteRestoreDelay + 300ms);
    EXPECT_FALSE(service->hasOutstandingCompatibilityPaste());
    for (const auto& [type, data] : c.types) {
      if (data) {
        EXPECT_EQ(read("clipboard", type), *data) << type;
      }
    }
    // What was refused is not offered again.
    const auto types = read("clipboard", "TARGETS").value_or("");
    EXPECT_EQ(types.find("image/tiff"), std::string::npos) << types;
  }
}

// A program that takes its selection again just as the paste puts the user's contents back
// keeps it every time, on both selections. The restore comes about 1.25 s after the paste took
// the selection (the keys' 49 ms, then 1.2 s); the 50 runs take it again a millisecond apart
// around that moment, where a restore that trusted what Qt had told us so far (Qt hears of the
// new owner a few milliseconds later) would take it back.
TEST_F(TerminalPasteOnDesktop, AProgramThatTakesItsSelectionAgainAroundTheRestoreKeepsIt) {
  const std::string text = "taken again";
  for (int run = 0; run < 50; ++run) {
    const bool primary = run % 2 == 1;
    const auto retakeAfter = std::chrono::milliseconds(1225 + run);
    SCOPED_TRACE(std::string(primary ? "PRIMARY" : "CLIPBOARD") + " taken again after " +
                 std::to_string(retakeAfter.count()) + " ms");
    std::unique_ptr<ClipboardOwner> owner;
    ClipboardOwnerOptions options;
    options.primary = primary;
    options.retakeAfter = retakeAfter;
    QtClipboardPasteboard& taken = primary ? *selection : *pasteboard;
    const auto countBefore = taken.changeCount();
    ASSERT_NO_THROW(owner = std::make_unique<ClipboardOwner>(
                        "x11", std::vector<ClipboardType>{{"text/plain;charset=utf-8", text}, {"UTF8_STRING", text}},
                        desktop->folder(), options));
    seenByUs(taken, countBefore);
    const std::string before = readFile(received);
    auto snapshot = service->captureFocusedTarget();
    ASSERT_EQ(describe(snapshot), "frontmostPaste");
    ASSERT_EQ(describe(insert("w" + std::to_string(run), *snapshot)), "(false, false)");
    // Past the restore and the owner's second take.
    runFor(TextInsertionService::pasteRestoreDelay + 600ms);
    EXPECT_TRUE(runUntil([&] { return owner->ownedCount() == 2; }, 3s)) << owner->log();
    EXPECT_FALSE(service->hasOutstandingCompatibilityPaste());
    EXPECT_EQ(readFile(received), before + "w" + std::to_string(run));
    EXPECT_EQ(owner->lostCount(), 1) << owner->log();
    EXPECT_EQ(read(primary ? "primary" : "clipboard"), text);
  }
}

}  // namespace
}  // namespace kiv::testing
