// A terminal's screen shows no editable field, yet takes what is typed and what an input method
// commits. Where the desktop lets no program paste (GNOME, sway), the input-method helper is the
// only way in; where a paste can reach it (X11, KWin), the terminal keeps the paste. Where only
// the helper could reach a field and it is not enabled, the answer says to enable it.
#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"

#include <gtest/gtest.h>

namespace kiv::testing {
namespace {

namespace role = AccessibilityRole;
namespace attr = AccessibilityAttribute;

class TerminalTest : public TextInsertionServiceTest {
 protected:
  TerminalTest() {
    setEditorBundleIdentifier("gnome-terminal-server");
    terminal = desktop.addElement(window, role::terminal);
    desktop.setStoredAttribute(terminal, attr::isEditable, false);
    desktop.focus(terminal);
    // GNOME: no program may post keys into another.
    posting.setUnavailable(true);
  }

  AccessibilityElement terminal;
};

TEST_F(TerminalTest, WhereNothingCanPasteTheReadyHelperTakesTheTerminal) {
  struct Case {
    const char* name;
    bool helperEnabled;
    bool helperCanBeSetUp;
    bool pasteUnavailable;
    bool clientCanBeMade;
    const char* capture;
  } cases[] = {
      {"helper ready, no paste", true, true, true, true, "inputMethod"},
      {"helper not enabled, could be", false, true, true, true, "helperNotEnabled"},
      {"helper not enabled, cannot be set up", false, false, true, true, "unsupported"},
      {"helper enabled, no client", true, true, true, false, "helperNotEnabled"},
      // X11 and KWin keep the paste with the terminal's own key.
      {"helper ready, paste possible", true, true, false, true, "frontmostPaste"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helperEnabled = c.helperEnabled;
    helperCanBeSetUp = c.helperCanBeSetUp;
    bridgeClientCanBeMade = c.clientCanBeMade;
    posting.setUnavailable(c.pasteUnavailable);
    EXPECT_EQ(describe(service.captureFocusedTarget()), c.capture);
  }
}

TEST_F(TerminalTest, TheHelperGetsOneRequestForTheTerminalAndNothingIsPasted) {
  helperEnabled = true;
  auto snapshot = capture();
  ASSERT_EQ(describe(snapshot.strategy), "inputMethod");
  EXPECT_TRUE(snapshot.terminal);
  EXPECT_EQ(snapshot.insertionElement, terminal);
  EXPECT_FALSE(snapshot.selectionRange);
  EXPECT_EQ(describe(service.verifyFocusedTarget(snapshot)), "ok");
  EXPECT_EQ(describe(insert("ls -l", snapshot)), "(false, false)");
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0].request.targetProcessIdentifier, editorProcess);
  EXPECT_EQ(submitted[0].request.targetBundleIdentifier, "gnome-terminal-server");
  EXPECT_EQ(submitted[0].request.finalizedText, "ls -l");
  EXPECT_TRUE(snapshot.permit->wasConsumed());
  EXPECT_TRUE(keyEvents.posted().empty());
  EXPECT_FALSE(service.canUndoLastInsertion());
}

TEST_F(TerminalTest, TheTerminalIsCheckedBeforeTheRequestAndABlockedAnswerPastesNothing) {
  helperEnabled = true;
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    Response answer;
    const char* insert;
    std::size_t requests;
  };
  const Case cases[] = {
      {"another element of the terminal focused", [&] { desktop.focus(desktop.addElement(window, role::terminal)); },
       Response::accepted, "changed", 0},
      {"a password field focused", [&] {
         auto password = desktop.addTextField(window, "", {0, 0});
         desktop.setStoredAttribute(password, attr::subrole, std::string(role::secureTextFieldSubrole));
         desktop.focus(password);
       },
       Response::accepted, "secure", 0},
      {"secure entry on", [&] { secureInput.setEnabled(true); }, Response::accepted, "unsupported", 0},
      {"the helper refuses", [] {}, Response::blocked, "unsupported", 1},
      {"the helper stops answering", [] {}, Response::ambiguous, "(false, false)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.focus(terminal);
    secureInput.setEnabled(false);
    submitted.clear();
    const std::size_t keys = keyEvents.posted().size();
    auto snapshot = capture();
    c.meanwhile();
    helperAnswer = c.answer;
    EXPECT_EQ(describe(insert("echo hi", snapshot)), c.insert);
    EXPECT_EQ(submitted.size(), c.requests);
    EXPECT_EQ(keyEvents.posted().size(), keys);
  }
}

TEST_F(TerminalTest, APasswordPromptInTheSameWindowIsRefusedAtThePress) {
  helperEnabled = true;
  auto password = desktop.addTextField(window, "", {0, 0});
  desktop.setStoredAttribute(password, attr::subrole, std::string(role::secureTextFieldSubrole));
  desktop.focus(password);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "secure");
}

// A browser's field where nothing can paste: the helper's route, or the sentence that names it.
TEST_F(TextInsertionServiceTest, AWebFieldWithoutPasteOrHelperSaysToEnableTheHelper) {
  setEditorBundleIdentifier("firefox-esr");
  auto webField = desktop.addTextField(desktop.addElement(window, AccessibilityRole::webArea), "abc", {3, 0});
  desktop.focus(webField);
  posting.setUnavailable(true);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "unsupported");
  helperCanBeSetUp = true;
  EXPECT_EQ(describe(service.captureFocusedTarget()), "helperNotEnabled");
  helperEnabled = true;
  EXPECT_EQ(describe(service.captureFocusedTarget()), "inputMethod");
  // Where a paste is possible, the paste stays the answer while the helper is off.
  helperEnabled = false;
  posting.setUnavailable(false);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "paste");
}

}  // namespace
}  // namespace kiv::testing
