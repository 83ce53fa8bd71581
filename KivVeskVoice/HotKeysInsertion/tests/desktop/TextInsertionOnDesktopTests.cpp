// The insertion service against a real Qt window on a private X server with the accessibility
// bus: the direct route with exact undo on both kinds of Qt text field, a password field, the
// paste with the user's clipboard put back, a keyboard grab, and no accessibility bus.
#include "KivVeskVoice/HotKeysInsertion/tests/desktop/DesktopInsertionFixture.h"

// After gtest: Xlib defines None and Bool.
#include <X11/Xlib.h>

namespace kiv::testing {
namespace {

// "é" and an emoji before the selection: two UTF-16 units for one character, two UTF-8 bytes
// for another, so any mix-up of units moves the range.
const std::string fieldText = "é😀 hello world";
constexpr int wordStart = 10;  // UTF-16 units before "world"
constexpr int wordLength = 5;

struct DirectCase {
  std::string field;
  std::string role;
  std::string inserted;
  std::string result;
  // Qt's line edit rewrites its whole text on an insert and forgets its own undo history; the
  // text edit inserts at the caret and keeps it.
  bool widgetKeepsItsUndo;
};

void PrintTo(const DirectCase& c, std::ostream* out) { *out << c.field; }

class DirectRouteOnDesktop : public DesktopInsertionTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DirectRouteOnDesktop, ReplacesTheSelectedWordAndUndoPutsItBack) {
  const DirectCase& c = GetParam();
  startDesktop();
  window->setText(c.field, fieldText);
  focusField(c.field);
  window->select(c.field, wordStart, wordLength);

  auto snapshot = service->captureFocusedTarget();
  ASSERT_EQ(describe(snapshot), "direct");
  EXPECT_EQ(snapshot->processIdentifier, window->pid());
  EXPECT_EQ(snapshot->selectionRange, (AccessibilityRange{wordStart, wordLength}));
  EXPECT_EQ(accessibility->copyAttribute(snapshot->insertionElement, AccessibilityAttribute::role),
            AccessibilityRead(c.role));

  EXPECT_EQ(describe(insert(c.inserted, *snapshot)), c.result);
  EXPECT_EQ(window->state(c.field).text, "é😀 hello " + c.inserted);
  EXPECT_EQ(window->state(c.field).undoAvailable, c.widgetKeepsItsUndo);

  ASSERT_TRUE(service->canUndoLastInsertion());
  EXPECT_EQ(describe(service->undoLastInsertion()), "ok");
  EXPECT_EQ(window->state(c.field).text, fieldText);
  // The record is spent either way.
  EXPECT_EQ(describe(service->undoLastInsertion()), "noSafeUndo");
}

INSTANTIATE_TEST_SUITE_P(QtFields, DirectRouteOnDesktop,
                         ::testing::Values(DirectCase{"textEdit", "AXTextArea", "café 🎉", "(true, true)", true},
                                           DirectCase{"lineEdit", "AXTextField", "café 🎉", "(true, true)", false}),
                         [](const auto& info) { return info.param.field; });

TEST_F(DesktopInsertionTest, TypingAfterTheInsertionMakesUndoRefuse) {
  startDesktop();
  window->setText("textEdit", "one two");
  focusField("textEdit");
  window->select("textEdit", 4, 3);
  auto snapshot = service->captureFocusedTarget();
  ASSERT_EQ(describe(snapshot), "direct");
  ASSERT_EQ(describe(insert("three", *snapshot)), "(true, true)");

  window->setText("textEdit", "one three!");
  window->select("textEdit", 10, 0);
  EXPECT_EQ(describe(service->undoLastInsertion()), "noSafeUndo");
  EXPECT_EQ(window->state("textEdit").text, "one three!");
}

TEST_F(DesktopInsertionTest, APasswordFieldIsRefusedAsSecure) {
  startDesktop();
  focusField("password");
  EXPECT_EQ(describe(service->captureFocusedTarget()), "secure");
}

// A window started before accessibility was turned on shows no tree: the text goes in by
// Ctrl+V into the frontmost application. The window's line edit has focus, and the user's
// clipboard, copied in the window, holds "the user's clipboard".
class PasteOnDesktop : public DesktopInsertionTest {
 protected:
  Snapshot captureWindowWithoutTree() {
    startDesktop(true, false);
    window->focus("lineEdit");
    window->copy("the user's clipboard");
    EXPECT_TRUE(runUntil([&] { return window->state("lineEdit").focused; }));
    auto snapshot = service->captureFocusedTarget();
    EXPECT_EQ(describe(snapshot), "frontmostPaste");
    return snapshot.value_or(Snapshot{});
  }
};

TEST_F(PasteOnDesktop, PasteReachesTheWindowAndTheUsersClipboardComesBack) {
  const Snapshot snapshot = captureWindowWithoutTree();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(snapshot.processIdentifier, window->pid());

  EXPECT_EQ(describe(insert("pasted text", snapshot)), "(false, false)");
  EXPECT_TRUE(runUntil([&] { return window->state("lineEdit").text == "pasted text"; }))
      << window->state("lineEdit").text;
  EXPECT_TRUE(service->hasOutstandingCompatibilityPaste());
  runFor(TextInsertionService::pasteRestoreDelay + std::chrono::milliseconds(300));
  EXPECT_FALSE(service->hasOutstandingCompatibilityPaste());
  EXPECT_EQ(window->clipboardText(), "the user's clipboard");
}

TEST_F(PasteOnDesktop, ACopyMadeBeforeTheRestorationSurvivesIt) {
  const Snapshot snapshot = captureWindowWithoutTree();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(describe(insert("pasted text", snapshot)), "(false, false)");
  ASSERT_TRUE(runUntil([&] { return window->state("lineEdit").text == "pasted text"; }));

  window->copy("copied meanwhile");
  runFor(TextInsertionService::pasteRestoreDelay + std::chrono::milliseconds(300));
  EXPECT_EQ(window->clipboardText(), "copied meanwhile");
}

TEST_F(PasteOnDesktop, WhileAnotherClientGrabsTheKeyboardThePasteIsRefused) {
  const Snapshot snapshot = captureWindowWithoutTree();
  ASSERT_FALSE(HasFailure());

  // A password prompt of another program.
  Display* prompt = XOpenDisplay(nullptr);
  ASSERT_NE(prompt, nullptr);
  ASSERT_EQ(XGrabKeyboard(prompt, DefaultRootWindow(prompt), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(prompt, False);
  EXPECT_TRUE(secureInput->isEnabled());
  EXPECT_EQ(describe(insert("pasted text", snapshot)), "secure");
  EXPECT_EQ(describe(service->captureFocusedTarget()), "secure");
  XCloseDisplay(prompt);

  EXPECT_FALSE(secureInput->isEnabled());
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(window->state("lineEdit").text, "");
  EXPECT_EQ(window->clipboardText(), "the user's clipboard");
}

TEST_F(DesktopInsertionTest, WithoutTheAccessibilityBusPermissionIsRequired) {
  startDesktop(false);
  window = std::make_unique<TargetWindow>(true);
  EXPECT_FALSE(accessibility->isProcessTrusted());
  EXPECT_EQ(describe(service->captureFocusedTarget()), "permissionRequired");
}

TEST_F(DesktopInsertionTest, WithoutASessionBusPermissionIsRequired) {
  startDesktop();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(accessibility->isProcessTrusted());
  EXPECT_EQ(describe(service->captureFocusedTarget()), "permissionRequired");
}

}  // namespace
}  // namespace kiv::testing
