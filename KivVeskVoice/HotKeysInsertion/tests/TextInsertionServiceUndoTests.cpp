#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"

#include <functional>

namespace kiv::testing {
namespace {

namespace attr = AccessibilityAttribute;
namespace role = AccessibilityRole;
using Call = SimulatedDesktop::Call;
using CallKind = SimulatedDesktop::CallKind;

class UndoTest : public TextInsertionServiceTest {
 protected:
  // No element has the keyboard focus, as while a GTK window has let go of it; focusBack ends that.
  void dropFocus() {
    front = desktop.frontmostApplication();
    desktop.focus(std::nullopt);
    desktop.setFrontmostApplication(std::nullopt);
  }
  void focusBack(AccessibilityElement element) {
    desktop.setFrontmostApplication(front);
    desktop.focus(element);
  }
  std::optional<RunningApplication> front;

  // "Hello world" with "world" replaced by "there", the caret after it.
  void insertThere() {
    ASSERT_EQ(describe(insert("there", capture())), "(true, true)");
    ASSERT_EQ(desktop.text(field), "Hello there");
    ASSERT_EQ(desktop.selection(field), (AccessibilityRange{11, 0}));
  }
};

TEST_F(UndoTest, WithoutAnInsertionThereIsNothingToUndo) {
  EXPECT_FALSE(service.canUndoLastInsertion());
  EXPECT_EQ(describe(service.undoLastInsertion()), "noSafeUndo");
}

TEST_F(UndoTest, PutsTheReplacedWordBack) {
  insertThere();
  desktop.resetCounters();
  EXPECT_EQ(describe(service.undoLastInsertion()), "ok");
  EXPECT_EQ(desktop.text(field), "Hello world");
  // Two writes: the inserted text selected, then the replaced text written over it.
  ASSERT_EQ(desktop.writes().size(), 2u);
  EXPECT_EQ(desktop.writes()[0].attribute, attr::selectedTextRange);
  EXPECT_EQ(desktop.writes()[0].value, AccessibilityValue(AccessibilityRange{6, 5}));
  EXPECT_EQ(desktop.writes()[1].value, AccessibilityValue(std::string("world")));
  // Once only.
  EXPECT_FALSE(service.canUndoLastInsertion());
  EXPECT_EQ(describe(service.undoLastInsertion()), "noSafeUndo");
  EXPECT_EQ(desktop.text(field), "Hello world");
}

TEST_F(UndoTest, WhileNothingHasFocusTheRecordCanBeKeptForAnotherTry) {
  insertThere();
  dropFocus();
  desktop.resetCounters();
  EXPECT_EQ(describe(service.undoLastInsertion(true)), "noFocusedElement");
  EXPECT_TRUE(service.canUndoLastInsertion());
  EXPECT_TRUE(desktop.writes().empty());
  EXPECT_EQ(desktop.text(field), "Hello there");

  // The focus is back: the kept record undoes as ever.
  focusBack(field);
  EXPECT_EQ(describe(service.undoLastInsertion(true)), "ok");
  EXPECT_EQ(desktop.text(field), "Hello world");
  EXPECT_FALSE(service.canUndoLastInsertion());
}

TEST_F(UndoTest, KeepingTheRecordIsOnlyForAMissingFocus) {
  // Another field with the focus is a change, not a pause: the record is used up.
  insertThere();
  const auto other = desktop.addTextField(window, "other", {0, 0});
  desktop.focus(other);
  EXPECT_EQ(describe(service.undoLastInsertion(true)), "changed");
  EXPECT_FALSE(service.canUndoLastInsertion());
  EXPECT_EQ(desktop.text(field), "Hello there");

  // Without the request to keep it, a missing focus uses the record up too.
  focusFreshField();
  insertThere();
  dropFocus();
  EXPECT_EQ(describe(service.undoLastInsertion()), "noFocusedElement");
  EXPECT_FALSE(service.canUndoLastInsertion());
  focusBack(field);
  EXPECT_EQ(describe(service.undoLastInsertion(true)), "noSafeUndo");
  EXPECT_EQ(desktop.text(field), "Hello there");
}

TEST_F(UndoTest, AtACaretRemovesExactlyTheInsertedText) {
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{5, 0});
  ASSERT_EQ(describe(insert(", \U0001F3A4 dear", capture())), "(true, true)");
  ASSERT_EQ(desktop.text(field), "Hello, \U0001F3A4 dear world");
  EXPECT_EQ(describe(service.undoLastInsertion()), "ok");
  EXPECT_EQ(desktop.text(field), "Hello world");
}

TEST_F(UndoTest, AnyChangeSinceTheInsertionRefusesAndLeavesTheFieldAlone) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  const Case cases[] = {
      {"one character typed",
       [&] {
         desktop.setStoredAttribute(field, attr::value, std::string("Hello there!"));
         desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{12, 0});
       },
       "noSafeUndo"},
      {"caret moved", [&] { desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{3, 0}); },
       "noSafeUndo"},
      {"inserted text edited in place, caret kept",
       [&] { desktop.setStoredAttribute(field, attr::value, std::string("Hello thorn")); }, "noSafeUndo"},
      {"selection range no longer settable", [&] { desktop.setSettable(field, attr::selectedTextRange, false); },
       "noSafeUndo"},
      {"focus on a sibling field", [&] { desktop.focus(desktop.addTextField(window, "", {0, 0})); }, "changed"},
      {"another application in front",
       [&] {
         auto viewer = desktop.addApplication(viewerProcess, "com.example.viewer");
         desktop.focus(desktop.addTextField(desktop.addWindow(viewer), "", {0, 0}));
       },
       "changed"},
      {"field turned secure",
       [&] { desktop.setStoredAttribute(field, attr::subrole, std::string(role::secureTextFieldSubrole)); }, "secure"},
      {"protected content above",
       [&] { desktop.setStoredAttribute(window, attr::containsProtectedContent, true); }, "secure"},
      {"ancestry unreadable", [&] { desktop.failRead(window, attr::parent, AccessibilityResult::failure); },
       "unverifiable"},
      {"trust withdrawn", [&] { desktop.setTrusted(false); }, "permissionRequired"},
      {"inserted range unreadable",
       [&] { desktop.failRead(field, attr::stringForRange, AccessibilityResult::cannotComplete); },
       "verify inserted text -25204"},
  };
  for (const Case& c : cases) {
    desktop.setTrusted(true);
    desktop.clearFailure(window, attr::parent);
    desktop.removeStoredAttribute(window, attr::containsProtectedContent);
    focusFreshField();
    insertThere();
    c.change();
    const std::string before = desktop.text(field);
    desktop.resetCounters();
    EXPECT_EQ(describe(service.undoLastInsertion()), c.expected) << c.name;
    EXPECT_TRUE(desktop.writes().empty()) << c.name;
    EXPECT_EQ(desktop.text(field), before) << c.name;
    EXPECT_FALSE(service.canUndoLastInsertion()) << c.name;
  }
}

TEST_F(UndoTest, AFailedUndoConsumesTheRecord) {
  insertThere();
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{0, 0});
  EXPECT_EQ(describe(service.undoLastInsertion()), "noSafeUndo");
  // The user puts the caret back by hand: the record is gone all the same.
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{11, 0});
  EXPECT_EQ(describe(service.undoLastInsertion()), "noSafeUndo");
  EXPECT_EQ(desktop.text(field), "Hello there");
}

TEST_F(UndoTest, DiscardForgetsTheRecord) {
  insertThere();
  service.discardUndo();
  EXPECT_EQ(describe(service.undoLastInsertion()), "noSafeUndo");
  EXPECT_EQ(desktop.text(field), "Hello there");
}

TEST_F(UndoTest, RefusedWritesOfTheSelectionAndTheRestoredText) {
  struct Case {
    std::string_view attribute;
    std::int32_t code;
    std::string expected;
  };
  const Case cases[] = {
      {attr::selectedTextRange, AccessibilityResult::attributeUnsupported, "unsupported"},
      {attr::selectedTextRange, AccessibilityResult::notImplemented, "unsupported"},
      {attr::selectedTextRange, AccessibilityResult::failure, "select inserted text for undo -25200"},
      {attr::selectedText, AccessibilityResult::attributeUnsupported, "unsupported"},
      {attr::selectedText, AccessibilityResult::notImplemented, "unsupported"},
      {attr::selectedText, AccessibilityResult::cannotComplete, "restore replaced text -25204"},
  };
  for (const Case& c : cases) {
    focusFreshField();
    insertThere();
    desktop.failWrite(field, c.attribute, c.code);
    EXPECT_EQ(describe(service.undoLastInsertion()), c.expected) << c.attribute << " " << c.code;
    // A refused selection changes nothing; after a refused restore the caret is back where the
    // insertion left it, not on the inserted text, which the next keystroke would replace.
    EXPECT_EQ(desktop.text(field), "Hello there");
    EXPECT_EQ(desktop.selection(field), (AccessibilityRange{11, 0})) << c.attribute << " " << c.code;
    EXPECT_FALSE(service.canUndoLastInsertion());
  }
}

// GTK 4 selects the inserted text and still reports the selection's write as failed: the undo
// gives up, and the caret goes back rather than leaving the text for the next key to replace.
TEST_F(UndoTest, ASelectionReportedAsFailedButMadeIsTakenBack) {
  insertThere();
  desktop.failWrite(field, attr::selectedTextRange, AccessibilityResult::failure);
  int selections = 0;
  desktop.onCall = [&](const Call& call) {
    if (call.kind == CallKind::write && call.attribute == attr::selectedTextRange && ++selections == 1)
      desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{6, 5});
  };
  EXPECT_EQ(describe(service.undoLastInsertion()), "select inserted text for undo -25200");
  desktop.onCall = nullptr;
  EXPECT_EQ(desktop.text(field), "Hello there");
  // Put back through the same write, which this field carries out whatever it reports.
  EXPECT_EQ(selections, 2);
}

TEST_F(UndoTest, ChangesAfterSelectingTheInsertedTextStillRefuse) {
  // The field moves its selection, or focus leaves, right after the undo selected the text.
  // The caret goes back where the insertion left it, unless someone else moved the selection.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
    AccessibilityRange selection;
  };
  const Case cases[] = {
      {"selection moved by the field",
       [&] { desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{0, 5}); }, "noSafeUndo",
       {0, 5}},
      {"focus left", [&] { desktop.focus(desktop.addTextField(window, "", {0, 0})); }, "changed", {11, 0}},
      {"budget ran out", [&] { executor.advance(std::chrono::milliseconds(751)); },
       "Accessibility operation budget -25204", {11, 0}},
  };
  for (const Case& c : cases) {
    focusFreshField();
    insertThere();
    bool selected = false;
    desktop.onCall = [&](const Call& call) {
      if (call.kind == CallKind::write && call.attribute == attr::selectedTextRange) {
        selected = true;
      } else if (selected) {
        selected = false;
        c.change();
      }
    };
    EXPECT_EQ(describe(service.undoLastInsertion()), c.expected) << c.name;
    desktop.onCall = nullptr;
    EXPECT_EQ(desktop.text(field), "Hello there") << c.name;
    EXPECT_EQ(desktop.selection(field), c.selection) << c.name;
  }
}

TEST_F(UndoTest, AProxyFocusedInsertionIsUndoneThroughItsArea) {
  auto area = desktop.addTextField(window, "note", {4, 0}, role::textArea);
  auto proxy = desktop.addElement(area, role::group);
  desktop.focus(proxy);
  ASSERT_EQ(describe(insert(" taken", capture())), "(true, true)");
  ASSERT_EQ(desktop.text(area), "note taken");
  EXPECT_EQ(describe(service.undoLastInsertion()), "ok");
  EXPECT_EQ(desktop.text(area), "note");
}

}  // namespace
}  // namespace kiv::testing
