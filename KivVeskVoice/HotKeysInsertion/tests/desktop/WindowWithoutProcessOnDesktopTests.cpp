// Windows that set no _NET_WM_PID (many older X11 programs, Tk among them) on a private desktop
// with openbox: the X server names the window's process through the X-Resource extension, and
// a server without that extension still leaves the window itself as the paste target. The
// window is a plain Xlib program with no accessibility tree, so the text goes in by Ctrl+V.
#include "KivVeskVoice/HotKeysInsertion/tests/desktop/DesktopInsertionFixture.h"

#include "testsupport/AppWindow.h"
#include "testsupport/WindowManager.h"

namespace kiv::testing {
namespace {

struct ServerCase {
  std::string name;
  bool hasXResource;
};

void PrintTo(const ServerCase& c, std::ostream* out) { *out << c.name; }

class WindowWithoutProcessOnDesktop : public DesktopInsertionTest, public ::testing::WithParamInterface<ServerCase> {
 protected:
  void SetUp() override {
    DesktopInsertionTest::SetUp();
    if (IsSkipped()) return;
    DesktopSession::Options options;
    if (!GetParam().hasXResource) options.withoutExtensions = {"X-Resource"};
    startDesktop(options, Target::none);
    ASSERT_FALSE(HasFatalFailure());
    windowManager = std::make_unique<WindowManager>();
  }
  void TearDown() override {
    windows.clear();
    windowManager.reset();
    DesktopInsertionTest::TearDown();
  }

  AppWindow& openWindow() {
    windows.push_back(std::make_unique<AppWindow>("KivOldEditor", AppWindow::Options{.namesProcess = false}));
    return *windows.back();
  }
  // Activates the window and waits until the desktop reports it in front.
  void bringToFront(AppWindow& window) {
    window.focus();
    ASSERT_TRUE(runUntil([&] {
      auto front = workspace->frontmostApplication();
      return front && front->window == window.window();
    })) << "the window never came to the front";
  }

  std::unique_ptr<WindowManager> windowManager;
  std::vector<std::unique_ptr<AppWindow>> windows;
};

TEST_P(WindowWithoutProcessOnDesktop, TheWindowInFrontTakesThePaste) {
  AppWindow& editor = openWindow();
  bringToFront(editor);
  ASSERT_FALSE(HasFatalFailure());
  const std::int32_t expectedProcess = GetParam().hasXResource ? editor.pid() : 0;

  auto front = workspace->frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, expectedProcess);
  EXPECT_EQ(front->bundleIdentifier, std::optional<std::string>("KivOldEditor"));
  EXPECT_TRUE(front->isActive);
  EXPECT_FALSE(front->isTerminated);

  // At the key press, and again later for Insert Result: each is a capture of what is in front.
  for (const std::string text : {"dictated text", " and the ready result"}) {
    auto snapshot = service->captureFocusedTarget();
    ASSERT_EQ(describe(snapshot), "frontmostPaste") << text;
    EXPECT_EQ(snapshot->processIdentifier, expectedProcess);
    EXPECT_EQ(snapshot->targetWindow, GetParam().hasXResource ? 0u : editor.window());
    EXPECT_EQ(describe(insert(text, *snapshot)), "(false, false)") << text;
    runFor(TextInsertionService::pasteRestoreDelay + std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(runUntil([&] { return editor.text() == "dictated text and the ready result"; })) << editor.text();
}

TEST_P(WindowWithoutProcessOnDesktop, APasteMeantForOneWindowNeverReachesAnother) {
  AppWindow& editor = openWindow();
  AppWindow& other = openWindow();
  bringToFront(editor);
  ASSERT_FALSE(HasFatalFailure());
  auto snapshot = service->captureFocusedTarget();
  ASSERT_EQ(describe(snapshot), "frontmostPaste");

  bringToFront(other);
  ASSERT_FALSE(HasFatalFailure());
  // Another program's window came to the front: pinned by its process, or by the window itself.
  EXPECT_EQ(describe(insert("dictated text", *snapshot)), "changed");
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(other.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowWithoutProcessOnDesktop,
                         ::testing::Values(ServerCase{"WithXResource", true}, ServerCase{"WithoutXResource", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kiv::testing
