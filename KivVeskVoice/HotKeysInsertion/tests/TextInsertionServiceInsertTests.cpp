#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"

#include <functional>

namespace kiv::testing {
namespace {

namespace attr = AccessibilityAttribute;
namespace role = AccessibilityRole;
using Call = SimulatedDesktop::Call;
using CallKind = SimulatedDesktop::CallKind;

using InsertTest = TextInsertionServiceTest;

std::string repeated(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST_F(InsertTest, DirectInsertionReplacesTheSelectionAndIsVerified) {
  auto snapshot = capture();
  EXPECT_EQ(describe(insert("there", snapshot)), "(true, true)");
  EXPECT_EQ(desktop.text(field), "Hello there");
  EXPECT_TRUE(snapshot.permit->wasConsumed());
  EXPECT_TRUE(service.canUndoLastInsertion());
  // One write: the text itself.
  ASSERT_EQ(desktop.writes().size(), 1u);
  EXPECT_EQ(desktop.writes()[0].attribute, attr::selectedText);
}

TEST_F(InsertTest, TextMustHold1To100000Utf16Units) {
  const std::string emoji = "\U0001F3A4";  // outside the basic plane: two units
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", "invalidText"},
      {"100000 ASCII", std::string(100000, 'a'), "(true, true)"},
      {"100001 ASCII", std::string(100001, 'a'), "textTooLarge"},
      {"50000 non-BMP", repeated(emoji, 50000), "(true, true)"},
      {"50000 non-BMP and one more unit", repeated(emoji, 50000) + "a", "textTooLarge"},
      {"a million", std::string(1000000, 'a'), "textTooLarge"},
  };
  for (const Case& c : cases) {
    auto target = desktop.addTextField(window, "", {0, 0});
    desktop.focus(target);
    auto snapshot = capture();
    EXPECT_EQ(describe(insert(c.text, snapshot)), c.expected) << c.name;
    EXPECT_EQ(snapshot.permit->wasConsumed(), c.expected == "(true, true)") << c.name;
    EXPECT_EQ(desktop.text(target), c.expected == "(true, true)" ? c.text : "") << c.name;
  }
}

TEST_F(InsertTest, OneSnapshotInsertsOnce) {
  auto snapshot = capture();
  auto copy = snapshot;
  ASSERT_EQ(describe(insert("there", snapshot)), "(true, true)");
  EXPECT_EQ(describe(insert("again", copy)), "changed");
  EXPECT_EQ(desktop.text(field), "Hello there");

  // Also when the first attempt's write failed and its one paste ran instead.
  desktop.focus(field);
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{0, 5});
  auto second = capture();
  desktop.failWrite(field, attr::selectedText, AccessibilityResult::failure);
  EXPECT_EQ(describe(insert("Howdy", second)), "(false, false)");
  desktop.clearFailure(field, attr::selectedText);
  service.finishOutstandingCompatibilityPaste();
  EXPECT_EQ(describe(insert("Howdy", second)), "changed");
  EXPECT_EQ(desktop.text(field), "Hello there");
}

TEST_F(InsertTest, ChangesBeforeTheWriteInsertNothing) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  const Case cases[] = {
      {"selection moved", [&] { desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{0, 5}); },
       "changed"},
      {"caret placed", [&] { desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{11, 0}); },
       "changed"},
      {"focus on a sibling", [&] { desktop.focus(desktop.addTextField(window, "", {0, 0})); }, "changed"},
      {"field turned secure",
       [&] { desktop.setStoredAttribute(field, attr::subrole, std::string(role::secureTextFieldSubrole)); }, "secure"},
      {"selected text no longer settable", [&] { desktop.setSettable(field, attr::selectedText, false); }, "changed"},
      {"trust withdrawn", [&] { desktop.setTrusted(false); }, "permissionRequired"},
  };
  for (const Case& c : cases) {
    desktop.setTrusted(true);
    auto target = focusFreshField();
    auto snapshot = capture();
    desktop.resetCounters();
    c.change();
    EXPECT_EQ(describe(insert("there", snapshot)), c.expected) << c.name;
    EXPECT_TRUE(desktop.writes().empty()) << c.name;
    EXPECT_FALSE(snapshot.permit->wasConsumed()) << c.name;
    EXPECT_EQ(desktop.text(target), "Hello world") << c.name;
  }
}

TEST_F(InsertTest, AChangeBetweenTheChecksAndTheWriteIsCaughtByTheLastChecks) {
  // The selection moves while the route re-validates: the final range check refuses it.
  auto snapshot = capture();
  int rangeReads = 0;
  desktop.onCall = [&](const Call& call) {
    if (call.kind == CallKind::read && call.attribute == attr::selectedTextRange && ++rangeReads == 5) {
      desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{0, 5});
    }
  };
  EXPECT_EQ(describe(insert("there", snapshot)), "changed");
  EXPECT_TRUE(desktop.writes().empty());
}

TEST_F(InsertTest, WhatTheFieldReportsAfterTheWriteDecidesTheResult) {
  struct Case {
    const char* name;
    std::function<void(AccessibilityElement)> arrange;
    std::string expected;
    bool undoable;
  };
  const Case cases[] = {
      {"reads back the text", [](auto) {}, "(true, true)", true},
      {"reports other text",
       [&](auto target) {
         desktop.onCall = [&, target](const Call& call) {
           if (call.kind == CallKind::parameterizedRead) desktop.setStoredAttribute(target, attr::value, std::string("Hello thorn"));
         };
       },
       "(false, false)", false},
      {"cannot read the range back",
       [&](auto target) { desktop.failRead(target, attr::stringForRange, AccessibilityResult::noValue); },
       "(false, false)", false},
      {"fails reading the range back",
       [&](auto target) { desktop.failRead(target, attr::stringForRange, AccessibilityResult::failure); },
       "(false, false)", false},
      {"focus leaves after the write",
       [&](auto) {
         desktop.onCall = [&](const Call& call) {
           if (call.kind == CallKind::write) desktop.focus(desktop.addTextField(window, "", {0, 0}));
         };
       },
       "(false, false)", false},
      {"budget runs out after the write",
       [&](auto) {
         desktop.onCall = [&](const Call& call) {
           if (call.kind == CallKind::write) executor.advance(std::chrono::milliseconds(751));
         };
       },
       "(false, false)", false},
      // A non-empty selection whose text the field does not report gives no undo candidate.
      {"selected text not reported",
       [&](auto target) { desktop.failRead(target, attr::selectedText, AccessibilityResult::noValue); }, "(true, false)",
       false},
      {"selection range not settable",
       [&](auto target) { desktop.setSettable(target, attr::selectedTextRange, false); }, "(true, false)", false},
      {"selection unreadable after the write",
       [&](auto target) {
         desktop.onCall = [&, target](const Call& call) {
           if (call.kind == CallKind::parameterizedRead) desktop.failRead(target, attr::selectedTextRange, AccessibilityResult::failure);
         };
       },
       "(true, false)", false},
  };
  for (const Case& c : cases) {
    auto target = focusFreshField();
    auto snapshot = capture();
    c.arrange(target);
    EXPECT_EQ(describe(insert("there", snapshot)), c.expected) << c.name;
    EXPECT_EQ(service.canUndoLastInsertion(), c.undoable) << c.name;
    EXPECT_TRUE(snapshot.permit->wasConsumed()) << c.name;
  }
}

TEST_F(InsertTest, AtACaretTheFieldMustReportAnEmptySelectedText) {
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{5, 0});
  auto snapshot = capture();
  EXPECT_EQ(describe(insert(",", snapshot)), "(true, true)");
  EXPECT_EQ(desktop.text(field), "Hello, world");

  // A field that reports no value at a caret still gives a candidate, which the last check
  // before the write then cannot confirm: nothing is written.
  auto quiet = desktop.addTextField(window, "Hello world", {5, 0});
  desktop.failRead(quiet, attr::selectedText, AccessibilityResult::noValue);
  desktop.focus(quiet);
  auto quietSnapshot = capture();
  desktop.resetCounters();
  EXPECT_EQ(describe(insert(",", quietSnapshot)), "changed");
  EXPECT_TRUE(desktop.writes().empty());
  EXPECT_FALSE(quietSnapshot.permit->wasConsumed());
}

TEST_F(InsertTest, AWriteTheFieldRefusesFallsBackToOnePasteOrReportsTheWrite) {
  namespace R = AccessibilityResult;
  struct Case {
    const char* name;
    std::int32_t code;
    // Runs when the direct write is attempted: what else happens to the field or the desktop.
    std::function<void()> atTheWrite;
    // The answer, and whether the paste's keys went out.
    std::string expected;
    bool pasted;
  };
  const Case cases[] = {
      {"refused", R::failure, nullptr, "(false, false)", true},
      {"unsupported", R::attributeUnsupported, nullptr, "(false, false)", true},
      {"not implemented", R::notImplemented, nullptr, "(false, false)", true},
      {"no answer", R::cannotComplete, nullptr, "(false, false)", true},
      // The write got part of the way (the selection is gone): a paste could double the text.
      {"selection moved by the write", R::failure,
       [&] { desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{6, 0}); },
       "insert selected text -25200", false},
      {"field turned secure", R::failure,
       [&] { desktop.setStoredAttribute(field, attr::subrole, std::string(role::secureTextFieldSubrole)); },
       "insert selected text -25200", false},
      {"focus moved away", R::attributeUnsupported,
       [&] { desktop.focus(desktop.addTextField(window, "other", {0, 0})); }, "unsupported", false},
      {"no synthetic keys on this desktop", R::failure, [&] { posting.setUnavailable(true); },
       "insert selected text -25200", false},
  };
  for (const Case& c : cases) {
    posting.setUnavailable(false);
    auto target = focusFreshField();
    desktop.failWrite(target, attr::selectedText, c.code);
    auto snapshot = capture();
    ASSERT_EQ(describe(snapshot.strategy), "direct") << c.name;
    bool fired = false;
    desktop.onCall = [&](const Call& call) {
      if (call.kind == CallKind::write && !fired && c.atTheWrite) {
        fired = true;
        c.atTheWrite();
      }
    };
    pasteboard.setString("user's copy");
    const std::size_t keysBefore = keyEvents.posted().size();
    std::optional<std::expected<InsertionResult, Error>> outcome;
    EXPECT_EQ(describe(*(outcome = insert("there", snapshot))), c.expected) << c.name;
    desktop.onCall = nullptr;
    EXPECT_TRUE(snapshot.permit->wasConsumed()) << c.name;
    EXPECT_FALSE(service.canUndoLastInsertion()) << c.name;
    EXPECT_EQ(*outcome && (*outcome)->pastedAfterRefusedWrite, c.pasted) << c.name;
    EXPECT_EQ(keyEvents.posted().size() > keysBefore, c.pasted) << c.name;
    // The one paste had the text on the clipboard; the user's copy comes back after it.
    EXPECT_EQ(pasteboard.string(), c.pasted ? std::optional<std::string>("there") : "user's copy") << c.name;
    service.finishOutstandingCompatibilityPaste();
    EXPECT_EQ(pasteboard.string(), "user's copy") << c.name;
    // The same snapshot never inserts again, by either route.
    EXPECT_EQ(describe(insert("again", snapshot)), "changed") << c.name;
  }
}

TEST_F(InsertTest, FailuresOfTheChecksBeforeTheWrite) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"budget gone before the write",
       [&] {
         desktop.onCall = [&](const Call& call) {
           if (call.kind == CallKind::settableQuery) executor.advance(std::chrono::milliseconds(751));
         };
       },
       "Accessibility operation budget -25204"},
      {"selected text unreadable",
       [&] { desktop.failRead(field, attr::selectedText, AccessibilityResult::cannotComplete); },
       "read text-field attribute -25204"},
      {"settable test fails",
       [&] { desktop.failSettableQuery(field, attr::selectedTextRange, AccessibilityResult::failure); },
       "inspect text-field capabilities -25200"},
  };
  for (const Case& c : cases) {
    focusFreshField();
    auto snapshot = capture();
    c.arrange();
    desktop.resetCounters();
    EXPECT_EQ(describe(insert("there", snapshot)), c.expected) << c.name;
    EXPECT_TRUE(desktop.writes().empty()) << c.name;
    EXPECT_FALSE(snapshot.permit->wasConsumed()) << c.name;
  }
}

TEST_F(InsertTest, EveryInsertDropsThePreviousUndoRecord) {
  ASSERT_EQ(describe(insert("there", capture())), "(true, true)");
  ASSERT_TRUE(service.canUndoLastInsertion());
  // Refusals up to the permit check attempt nothing, so the record stays.
  auto stale = capture();
  stale.permit->consume();
  EXPECT_EQ(describe(insert("x", stale)), "changed");
  EXPECT_TRUE(service.canUndoLastInsertion());
  EXPECT_EQ(describe(insert("", capture())), "invalidText");
  EXPECT_TRUE(service.canUndoLastInsertion());

  // Any attempt past it drops the record, whatever its outcome.

  helperEnabled = true;
  auto webField = desktop.addTextField(desktop.addElement(window, role::webArea), "abc", {0, 0});
  desktop.focus(webField);
  EXPECT_EQ(describe(insert("y", capture())), "(false, false)");
  EXPECT_FALSE(service.canUndoLastInsertion());
}

TEST(TextInsertionServicePermission, StatusNeverPromptsAndRequestAsksTheService) {
  SimulatedDesktop desktop;
  int trustCalls = 0;
  desktop.onCall = [&](const SimulatedDesktop::Call& call) { trustCalls += call.kind == CallKind::trust; };
  using PermissionStatus = TextInsertionService::AccessibilityPermissionStatus;
  EXPECT_EQ(TextInsertionService::accessibilityPermissionStatus(desktop), PermissionStatus::granted);
  desktop.setTrusted(false);
  EXPECT_EQ(TextInsertionService::accessibilityPermissionStatus(desktop), PermissionStatus::notGranted);
  EXPECT_EQ(TextInsertionService::requestAccessibilityPermission(desktop), PermissionStatus::notGranted);
  EXPECT_EQ(trustCalls, 3);
}

TEST(TextInsertionServiceBridge, NoBundleOrAnUnsignedProgramGivesNoBridgeClient) {
  using Bridge = TextInsertionService::InputMethodBridge;
  EXPECT_FALSE(Bridge::clientFor(std::nullopt));
  // The test program is not the signed application.
  EXPECT_FALSE(Bridge::clientForMainBundle());
}

}  // namespace
}  // namespace kiv::testing
