// This application's one registered field: which field a dictation captures when our own window
// is in front, and the insertion and exact undo through the field itself.
#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"

#include <functional>

namespace kiv::testing {
namespace {

namespace role = AccessibilityRole;

// A field of our own window, ASCII only, so bytes and UTF-16 units agree. Editing through the
// registration is counted; `afterEdit` plays the field's own change handlers.
class OwnField final : public InProcessTextTarget {
 public:
  bool focused = true;
  std::string content = "Hello world";
  AccessibilityRange selected{6, 5};
  int edits = 0;
  std::function<void()> afterEdit;

  bool hasKeyboardFocus() const override { return focused; }
  std::string text() const override { return content; }
  AccessibilityRange selection() const override { return selected; }
  std::optional<std::string> string(AccessibilityRange range) const override {
    if (range.location < 0 || range.length < 0 ||
        static_cast<std::size_t>(range.location + range.length) > content.size()) {
      return std::nullopt;
    }
    return content.substr(range.location, range.length);
  }
  void select(AccessibilityRange range) override { selected = range; }
  void replaceSelection(const std::string& text) override {
    content.replace(selected.location, selected.length, text);
    selected = {selected.location + static_cast<std::int64_t>(text.size()), 0};
    ++edits;
    if (afterEdit) afterEdit();
  }
};

class InProcessTest : public TextInsertionServiceTest {
 protected:
  InProcessTest() {
    auto own = desktop.addApplication(ownProcess, "com.kivvoice.app");
    auto ownWindow = desktop.addWindow(own);
    otherOwnField = desktop.addTextField(ownWindow, "", {0, 0});
    ownPassword = desktop.addElement(ownWindow, role::textField, role::secureTextFieldSubrole);
    registration = inProcessTargets.registerTarget(editor);
  }

  // What a capture chose, in one word.
  std::string captured() {
    auto snapshot = service.captureFocusedTarget();
    if (snapshot && snapshot->inProcessRegistration != 0) {
      return snapshot->processIdentifier == ownProcess ? "inProcess" : "inProcess from another process";
    }
    return describe(snapshot);
  }

  OwnField editor;
  AccessibilityElement otherOwnField;
  AccessibilityElement ownPassword;
  InProcessTextTargets::Registration registration;
};

TEST_F(InProcessTest, TheCaptureTakesOnlyTheRegisteredFieldOfThisApplicationAndOnlyWhileItHasFocus) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"the registered field has focus", [] {}, "inProcess"},
      {"another field of our window has focus",
       [&] {
         editor.focused = false;
         desktop.focus(otherOwnField);
       },
       "noFocusedElement"},
      {"a password field of our window has focus",
       [&] {
         editor.focused = false;
         desktop.focus(ownPassword);
       },
       "noFocusedElement"},
      {"registered but another application's field has focus",
       [&] {
         editor.focused = false;
         desktop.focus(field);
       },
       "direct"},
      {"the window closed while its field still had focus", [&] { registration.reset(); }, "noFocusedElement"},
      {"the window closed, another application's field has focus",
       [&] {
         registration.reset();
         desktop.focus(field);
       },
       "direct"},
      {"the field cannot be checked without accessibility", [&] { desktop.setTrusted(false); },
       "permissionRequired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor.focused = true;
    desktop.setTrusted(true);
    desktop.focus(otherOwnField);
    registration = inProcessTargets.registerTarget(editor);
    c.arrange();
    EXPECT_EQ(captured(), c.expected);
    EXPECT_EQ(editor.edits, 0);
  }
  // A withdrawn registration is gone for good, also when its field would still answer.
  registration.reset();
  EXPECT_FALSE(inProcessTargets.current());
}

TEST_F(InProcessTest, TheTextReplacesTheSelectionIsReadBackAndExactUndoPutsTheWordBack) {
  auto snapshot = capture();
  EXPECT_EQ(snapshot.selectionRange, (AccessibilityRange{6, 5}));
  EXPECT_EQ(describe(service.verifyFocusedTarget(snapshot)), "ok");

  EXPECT_EQ(describe(insert("there", snapshot)), "(true, true)");
  EXPECT_EQ(editor.content, "Hello there");
  EXPECT_EQ(editor.selected, (AccessibilityRange{11, 0}));
  EXPECT_TRUE(service.canUndoLastInsertion());
  // One write per captured target, here as everywhere.
  EXPECT_EQ(describe(insert("again", snapshot)), "changed");
  EXPECT_EQ(editor.content, "Hello there");

  auto again = capture();
  EXPECT_EQ(describe(insert("!", again)), "(true, true)");
  EXPECT_EQ(editor.content, "Hello there!");
  EXPECT_EQ(describe(service.undoLastInsertion()), "ok");
  EXPECT_EQ(editor.content, "Hello there");
  EXPECT_EQ(describe(service.undoLastInsertion()), "noSafeUndo");
}

TEST_F(InProcessTest, NothingIsWrittenOnceTheFieldIsNoLongerTheOneCaptured) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"focus left the field", [&] { editor.focused = false; }},
      {"the caret moved", [&] { editor.selected = {0, 0}; }},
      {"the step changed", [&] { registration.reset(); }},
      {"the window registered its field anew", [&] { registration = inProcessTargets.registerTarget(editor); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor = OwnField{};
    registration = inProcessTargets.registerTarget(editor);
    auto snapshot = capture();
    c.change();
    EXPECT_EQ(describe(service.verifyFocusedTarget(snapshot)), "changed");
    EXPECT_EQ(describe(insert("there", snapshot)), "changed");
    EXPECT_EQ(editor.content, "Hello world");
    EXPECT_EQ(editor.edits, 0);
  }
}

TEST_F(InProcessTest, ExactUndoRefusesOnceTheFieldChangedAndLeavesItAlone) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  const Case cases[] = {
      {"a character typed after it",
       [&] {
         editor.content += "s";
         editor.selected = {12, 0};
       },
       "noSafeUndo"},
      {"the caret moved", [&] { editor.selected = {0, 0}; }, "noSafeUndo"},
      {"the step changed", [&] { registration.reset(); }, "changed"},
      {"focus left the field", [&] { editor.focused = false; }, "changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor = OwnField{};
    registration = inProcessTargets.registerTarget(editor);
    ASSERT_EQ(describe(insert("there", capture())), "(true, true)");
    c.change();
    const std::string before = editor.content;
    EXPECT_EQ(describe(service.undoLastInsertion()), c.expected);
    EXPECT_EQ(editor.content, before);
    EXPECT_EQ(editor.edits, 1);
  }
}

TEST_F(InProcessTest, AFieldThatWithdrawsItselfWhileWritingIsWrittenButNotConfirmed) {
  auto snapshot = capture();
  editor.afterEdit = [&] { registration.reset(); };
  EXPECT_EQ(describe(insert("there", snapshot)), "(false, false)");
  EXPECT_EQ(editor.content, "Hello there");
  EXPECT_FALSE(service.canUndoLastInsertion());
}

}  // namespace
}  // namespace kiv::testing
