#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"

#include "common/tests/LogRecorder.h"

#include <functional>

namespace kiv::testing {
namespace {

namespace attr = AccessibilityAttribute;
namespace role = AccessibilityRole;

using CaptureTest = TextInsertionServiceTest;

TEST_F(CaptureTest, NativeFieldIsCapturedForTheDirectRoute) {
  auto snapshot = capture();
  EXPECT_EQ(snapshot.strategy, Strategy::accessibilitySelectedText);
  EXPECT_EQ(snapshot.processIdentifier, editorProcess);
  EXPECT_EQ(snapshot.focusedElement, field);
  EXPECT_EQ(snapshot.insertionElement, field);
  EXPECT_EQ(snapshot.selectionRange, (AccessibilityRange{6, 5}));
  EXPECT_FALSE(snapshot.allowsFocusedProxyReplacement);
  EXPECT_EQ(snapshot.inputMethodBundleIdentifier, std::nullopt);
  EXPECT_FALSE(snapshot.permit->wasConsumed());
  // The direct route is decided before any later route is looked at.
  EXPECT_EQ(secureInput.queryCount(), 0);
  EXPECT_EQ(bridgeClientChecks, 0);
  EXPECT_FLOAT_EQ(desktop.messagingTimeout(desktop.systemWideElement()), 0.2f);
}

TEST_F(CaptureTest, AnApplicationThatExposesFocusOnlyWhenAskedIsCapturedAfterActivation) {
  desktop.exposeFocusOnlyAfterActivation(editor);
  auto snapshot = capture();
  EXPECT_EQ(snapshot.strategy, Strategy::accessibilitySelectedText);
  EXPECT_EQ(snapshot.insertionElement, field);
}

TEST_F(CaptureTest, FocusInThisApplicationsOwnWindowIsRefused) {
  auto own = desktop.addApplication(ownProcess, "com.kivvoice.app");
  auto ownField = desktop.addTextField(desktop.addWindow(own), "", {0, 0});
  desktop.focus(ownField);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "noFocusedElement");
}

TEST_F(CaptureTest, WithoutAnyFocusTheFrontmostApplicationIsPinned) {
  // An application that exposes no focused element at all, even after activation.
  auto viewer = desktop.addApplication(viewerProcess, "com.example.viewer");
  desktop.addWindow(viewer);
  auto inFront = [&](RunningApplication application) {
    desktop.focus(std::nullopt);
    desktop.setFrontmostApplication(application);
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"active viewer", [&] { inFront({viewerProcess, "com.example.viewer"}); }, "frontmostPaste"},
      {"still activating", [&] { inFront({viewerProcess, "com.example.viewer", false}); }, "noFocusedElement"},
      {"terminated", [&] { inFront({viewerProcess, "com.example.viewer", true, true}); }, "noFocusedElement"},
      {"this application", [&] { inFront({ownProcess, "com.kivvoice.app"}); }, "noFocusedElement"},
      // A window whose process the desktop cannot name is still a target; nothing at all is not.
      {"window without a process", [&] { inFront(windowWithoutProcess(7)); }, "frontmostPaste"},
      {"neither process nor window", [&] { inFront(windowWithoutProcess(0)); }, "noFocusedElement"},
      {"nothing in front",
       [&] {
         desktop.focus(std::nullopt);
         desktop.setFrontmostApplication(std::nullopt);
       },
       "noFocusedElement"},
      {"secure input",
       [&] {
         inFront({viewerProcess, "com.example.viewer"});
         secureInput.setEnabled(true);
       },
       "secure"},
      // A desktop that cannot tell which program is in front, nor whether it asks for a password.
      {"security status unknown",
       [&] {
         desktop.focus(std::nullopt);
         desktop.setFrontmostApplication(std::nullopt);
         secureInput.setUnknown(true);
       },
       "unverifiable"},
      {"may not post events",
       [&] {
         inFront({viewerProcess, "com.example.viewer"});
         posting.setAllowed(false);
       },
       "permissionRequired"},
      // No permission helps where the desktop has no synthetic events (Wayland).
      {"no synthetic events at all",
       [&] {
         inFront({viewerProcess, "com.example.viewer"});
         posting.setUnavailable(true);
       },
       "unsupported"},
      // KWin would post the paste keystroke, but only for an installed copy: the refusal says so.
      {"keys granted only to the installed program",
       [&] {
         inFront({viewerProcess, "com.example.viewer"});
         posting.setAwaitingDesktopEntryGrant(true);
       },
       "pasteNotGranted"},
      // A program known to take each paste keystroke twice is refused rather than given the
      // text twice; another program in front still gets its paste.
      {"a program that takes every paste twice",
       [&] {
         inFront({viewerProcess, "com.example.viewer"});
         posting.setPasteArrivesTwice(viewerProcess);
       },
       "pasteTakenTwice"},
      {"a program that takes every paste twice and whose security status is unknown",
       [&] {
         inFront({viewerProcess, "com.example.viewer"});
         secureInput.setUnknown(true);
         posting.setPasteArrivesTwice(viewerProcess);
       },
       "pasteTakenTwice"},
      {"another program than the one that takes it twice",
       [&] {
         inFront({viewerProcess, "com.example.viewer"});
         posting.setPasteArrivesTwice(viewerProcess + 1);
       },
       "frontmostPaste"},
  };
  for (const Case& c : cases) {
    secureInput.setEnabled(false);
    secureInput.setUnknown(false);
    posting.setAllowed(true);
    posting.setAwaitingDesktopEntryGrant(false);
    posting.setPasteArrivesTwice(0);
    c.arrange();
    EXPECT_EQ(describe(service.captureFocusedTarget()), c.expected) << c.name;
  }

  posting.setAllowed(true);
  posting.setUnavailable(false);
  inFront({viewerProcess, "com.example.viewer"});
  auto snapshot = capture();
  EXPECT_EQ(snapshot.processIdentifier, viewerProcess);
  EXPECT_EQ(snapshot.focusedElement, viewer);
  EXPECT_EQ(snapshot.insertionElement, viewer);
  EXPECT_EQ(snapshot.selectionRange, std::nullopt);
  EXPECT_FALSE(snapshot.allowsFocusedProxyReplacement);
  EXPECT_EQ(snapshot.inputMethodBundleIdentifier, std::nullopt);
  EXPECT_EQ(snapshot.targetWindow, 0u) << "a known process pins the paste";

  inFront(windowWithoutProcess(7));
  snapshot = capture();
  EXPECT_EQ(snapshot.processIdentifier, 0);
  EXPECT_EQ(snapshot.targetWindow, 7u);
  EXPECT_EQ(snapshot.focusedElement, AccessibilityElement{});
}

TEST_F(CaptureTest, SecureOrProtectedAnywhereAboveTheFieldIsRefusedOnEveryRoute) {
  // Where the field sits decides its route; where the mark sits decides nothing.
  struct Route {
    const char* name;
    bool helperEnabled;
    std::function<AccessibilityElement(AccessibilityElement parent)> makeField;
  };
  const Route routes[] = {
      {"direct", true, [&](auto parent) { return desktop.addTextField(parent, "abc", {1, 1}); }},
      {"input method", true,
       [&](auto parent) { return desktop.addTextField(desktop.addElement(parent, role::webArea), "abc", {1, 1}); }},
      {"paste", false, [&](auto parent) { return addPasteOnlyField(parent, "abc", {1, 1}); }},
  };
  struct Mark {
    const char* name;
    std::function<void(AccessibilityElement field, AccessibilityElement ancestor)> apply;
  };
  const Mark marks[] = {
      {"secure subrole on the field", [&](auto f, auto) { desktop.setStoredAttribute(f, attr::subrole, std::string(role::secureTextFieldSubrole)); }},
      {"secure subrole above", [&](auto, auto a) { desktop.setStoredAttribute(a, attr::subrole, std::string(role::secureTextFieldSubrole)); }},
      {"protected content above", [&](auto, auto a) { desktop.setStoredAttribute(a, attr::containsProtectedContent, true); }},
  };
  for (const Route& r : routes) {
    helperEnabled = r.helperEnabled;
    for (const Mark& m : marks) {
      auto ancestor = desktop.addElement(window, role::group);
      auto routed = r.makeField(desktop.addElement(ancestor, role::group));
      desktop.focus(routed);
      ASSERT_TRUE(service.captureFocusedTarget()) << r.name;
      m.apply(routed, ancestor);
      EXPECT_EQ(describe(service.captureFocusedTarget()), "secure") << r.name << ", " << m.name;
    }
  }
}

TEST_F(CaptureTest, WebContentTakesTheInputMethodWhenEligibleAndPasteOtherwise) {
  auto webArea = desktop.addElement(window, role::webArea);
  auto webField = desktop.addTextField(desktop.addElement(webArea, role::group), "abc", {3, 0});
  desktop.focus(webField);
  struct Case {
    const char* name;
    bool helperEnabled;
    bool clientCanBeMade;
    std::optional<std::string> bundleIdentifier;
    std::optional<AccessibilityRange> selection;
    std::string expected;
  };
  const std::string longest(255, 'b');
  const Case cases[] = {
      {"eligible", true, true, "com.example.editor", AccessibilityRange{3, 0}, "inputMethod"},
      {"255-byte bundle identifier", true, true, longest, AccessibilityRange{3, 0}, "inputMethod"},
      {"helper not enabled", false, true, "com.example.editor", AccessibilityRange{3, 0}, "paste"},
      {"no bridge client", true, false, "com.example.editor", AccessibilityRange{3, 0}, "paste"},
      {"no bundle identifier", true, true, std::nullopt, AccessibilityRange{3, 0}, "paste"},
      {"256-byte bundle identifier", true, true, longest + "b", AccessibilityRange{3, 0}, "paste"},
      {"no selection range", true, true, "com.example.editor", std::nullopt, "paste"},
  };
  for (const Case& c : cases) {
    helperEnabled = c.helperEnabled;
    bridgeClientCanBeMade = c.clientCanBeMade;
    setEditorBundleIdentifier(c.bundleIdentifier);
    if (c.selection) {
      desktop.setStoredAttribute(webField, attr::selectedTextRange, *c.selection);
    } else {
      desktop.removeStoredAttribute(webField, attr::selectedTextRange);
    }
    testing::LogRecorder log;
    auto snapshot = service.captureFocusedTarget();
    ASSERT_EQ(describe(snapshot), c.expected) << c.name;
    EXPECT_EQ(snapshot->insertionElement, webField) << c.name;
    EXPECT_EQ(snapshot->selectionRange, c.selection) << c.name;
    EXPECT_EQ(snapshot->inputMethodBundleIdentifier,
              c.expected == "inputMethod" ? c.bundleIdentifier : std::nullopt)
        << c.name;
    // Without a usable range the direct route is left before the web content is looked at.
    std::vector<std::string> expectedLines;
    if (c.selection) expectedLines.push_back("Skipped unreliable Accessibility write for web-backed target");
    expectedLines.push_back(c.expected == "inputMethod" ? "Captured verified authenticated input-method target"
                                                        : "Captured verified compatibility insertion target");
    std::vector<std::string> lines;
    for (const LogRecord& record : log.records()) lines.push_back(record.message);
    EXPECT_EQ(lines, expectedLines) << c.name;
  }
}

TEST_F(CaptureTest, SelectionOfMoreThan100000UnitsLeavesTheDirectRouteForAPasteWithoutRange) {
  helperEnabled = true;
  const std::string text(100001, 'x');
  struct Case {
    AccessibilityRange selection;
    std::string expected;
    std::optional<AccessibilityRange> kept;
  };
  const Case cases[] = {
      {{0, 100000}, "direct", AccessibilityRange{0, 100000}},
      {{1, 100000}, "direct", AccessibilityRange{1, 100000}},
      // Not usable: no input method either, and the snapshot keeps no range.
      {{0, 100001}, "paste", std::nullopt},
  };
  for (const Case& c : cases) {
    auto big = desktop.addTextField(window, text, c.selection);
    desktop.focus(big);
    auto snapshot = service.captureFocusedTarget();
    ASSERT_EQ(describe(snapshot), c.expected) << c.selection.length;
    EXPECT_EQ(snapshot->selectionRange, c.kept);
    // A paste target without a range does not follow the selection.
    desktop.setStoredAttribute(big, attr::selectedTextRange, AccessibilityRange{5, 0});
    EXPECT_EQ(describe(service.verifyFocusedTarget(*snapshot)), c.kept ? "changed" : "ok");
  }
}

TEST_F(CaptureTest, SecureInputRefusesOnlyWhenNoDirectTargetExists) {
  secureInput.setEnabled(true);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "direct");
  auto pasteOnly = addPasteOnlyField(window, "abc", {0, 0});
  desktop.focus(pasteOnly);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "secure");
  secureInput.setEnabled(false);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "paste");
  // Where it cannot be told, a direct target is still written and checked by its own role.
  secureInput.setUnknown(true);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "unverifiable");
  desktop.focus(field);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "direct");
}

TEST_F(CaptureTest, FailuresOfTheFocusReadAndOfTrust) {
  desktop.failRead(desktop.systemWideElement(), attr::focusedUIElement, AccessibilityResult::failure);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "read focused element -25200");
  desktop.clearFailure(desktop.systemWideElement(), attr::focusedUIElement);
  desktop.failProcessRead(field, AccessibilityResult::cannotComplete);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "read focused process -25204");
  desktop.setTrusted(false);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "permissionRequired");
}

// A program in front that takes every paste twice (LibreOffice with its KDE look) and does not
// answer the accessibility questions in time: the answer is the paste's refusal, which names it,
// not the question that failed.
TEST_F(CaptureTest, AnUnansweredQuestionOverAProgramThatTakesPastesTwiceIsThePastesRefusal) {
  desktop.setFrontmostApplication(RunningApplication{editorProcess, "com.example.editor"});
  desktop.failProcessRead(field, AccessibilityResult::cannotComplete);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "read focused process -25204");
  posting.setPasteArrivesTwice(editorProcess);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "pasteTakenTwice");
  // Another program in front keeps its own answer.
  posting.setPasteArrivesTwice(editorProcess + 1);
  EXPECT_EQ(describe(service.captureFocusedTarget()), "read focused process -25204");
}

TEST_F(CaptureTest, FocusOnAProxyInsideAnEditableAreaCapturesTheArea) {
  auto area = desktop.addTextField(window, "note", {4, 0}, role::textArea);
  auto proxy = desktop.addElement(area, role::group);
  desktop.focus(proxy);
  auto snapshot = capture();
  EXPECT_EQ(snapshot.strategy, Strategy::accessibilitySelectedText);
  EXPECT_EQ(snapshot.focusedElement, proxy);
  EXPECT_EQ(snapshot.insertionElement, area);
  EXPECT_TRUE(snapshot.allowsFocusedProxyReplacement);

  // Focus moves to another proxy in the area that names it as its editable ancestor: still the target.
  auto otherProxy = desktop.addElement(area, role::group);
  desktop.setStoredAttribute(otherProxy, attr::editableAncestor, area);
  desktop.focus(otherProxy);
  testing::LogRecorder log;
  EXPECT_EQ(describe(service.verifyFocusedTarget(snapshot)), "ok");
  ASSERT_FALSE(log.records().empty());
  EXPECT_EQ(log.records().back().message, "Verified an explicit editable-focus proxy replacement");
  // One that names nothing is not.
  desktop.focus(desktop.addElement(area, role::group));
  EXPECT_EQ(describe(service.verifyFocusedTarget(snapshot)), "changed");
}

TEST_F(CaptureTest, VerificationFailsWhenFocusOrSelectionMovedOnEveryRoute) {
  struct Route {
    const char* name;
    std::function<AccessibilityElement()> makeField;
    std::string strategy;
  };
  auto viewer = desktop.addApplication(viewerProcess, "com.example.viewer");
  auto viewerField = desktop.addTextField(desktop.addWindow(viewer), "", {0, 0});
  const Route routes[] = {
      {"direct", [&] { return desktop.addTextField(window, "abc", {1, 1}); }, "direct"},
      {"input method",
       [&] { return desktop.addTextField(desktop.addElement(window, role::webArea), "abc", {1, 1}); }, "inputMethod"},
      {"paste", [&] { return addPasteOnlyField(window, "abc", {1, 1}); }, "paste"},
  };
  for (const Route& r : routes) {
    // A field that only takes a paste goes to the helper whenever the helper can take it.
    helperEnabled = r.strategy != "paste";
    auto target = r.makeField();
    desktop.focus(target);
    auto snapshot = service.captureFocusedTarget();
    ASSERT_EQ(describe(snapshot), r.strategy) << r.name;
    EXPECT_EQ(describe(service.verifyFocusedTarget(*snapshot)), "ok") << r.name;

    // A consumed permit does not matter to verification.
    snapshot->permit->consume();
    EXPECT_EQ(describe(service.verifyFocusedTarget(*snapshot)), "ok") << r.name;

    auto sibling = desktop.addTextField(desktop.addElement(window, role::group), "", {0, 0});
    desktop.focus(sibling);
    EXPECT_EQ(describe(service.verifyFocusedTarget(*snapshot)), "changed") << r.name << " sibling";

    desktop.focus(target);
    desktop.setStoredAttribute(target, attr::selectedTextRange, AccessibilityRange{2, 0});
    EXPECT_EQ(describe(service.verifyFocusedTarget(*snapshot)), "changed") << r.name << " selection";
    desktop.setStoredAttribute(target, attr::selectedTextRange, AccessibilityRange{1, 1});

    desktop.focus(viewerField);
    EXPECT_EQ(describe(service.verifyFocusedTarget(*snapshot)), "changed") << r.name << " application";
  }
}

TEST_F(CaptureTest, VerificationOfRouteSpecificConditions) {
  // A direct target whose selected text stops being settable: found by the re-validation's walk,
  // or, when it happens just after, by the last check of verification.
  auto direct = capture();
  desktop.setSettable(field, attr::selectedText, false);
  EXPECT_EQ(describe(service.verifyFocusedTarget(direct)), "changed");
  desktop.setSettable(field, attr::selectedText, true);
  int settableQueries = 0;
  desktop.onCall = [&](const SimulatedDesktop::Call& call) {
    if (call.kind == SimulatedDesktop::CallKind::settableQuery && call.attribute == attr::selectedText &&
        ++settableQueries == 2) {
      desktop.setSettable(field, attr::selectedText, false);
    }
  };
  EXPECT_EQ(describe(service.verifyFocusedTarget(direct)), "unsupported");
  desktop.onCall = nullptr;
  desktop.setSettable(field, attr::selectedText, true);

  // Input-method targets need no secure input and the same bundle identifier.
  helperEnabled = true;
  auto webField = desktop.addTextField(desktop.addElement(window, role::webArea), "abc", {0, 0});
  desktop.focus(webField);
  auto inputMethod = capture();
  secureInput.setEnabled(true);
  EXPECT_EQ(describe(service.verifyFocusedTarget(inputMethod)), "secure");
  secureInput.setEnabled(false);
  setEditorBundleIdentifier("com.example.other");
  EXPECT_EQ(describe(service.verifyFocusedTarget(inputMethod)), "changed");

  // A snapshot for the helper without its bundle identifier or range is never sent.
  desktop.focus(webField);
  setEditorBundleIdentifier("com.example.editor");
  ASSERT_EQ(describe(service.verifyFocusedTarget(inputMethod)), "ok");
  auto withoutBundle = inputMethod;
  withoutBundle.inputMethodBundleIdentifier.reset();
  EXPECT_EQ(describe(service.verifyFocusedTarget(withoutBundle)), "secure");
  auto withoutRange = inputMethod;
  withoutRange.selectionRange.reset();
  EXPECT_EQ(describe(service.verifyFocusedTarget(withoutRange)), "secure");

  // A paste target runs the preflight as well.
  helperEnabled = false;
  auto pasteOnly = addPasteOnlyField(window, "abc", {0, 0});
  desktop.focus(pasteOnly);
  auto paste = capture();
  posting.setAllowed(false);
  EXPECT_EQ(describe(service.verifyFocusedTarget(paste)), "permissionRequired");
  posting.setAllowed(true);
  desktop.setTrusted(false);
  EXPECT_EQ(describe(service.verifyFocusedTarget(paste)), "permissionRequired");
}

TEST_F(CaptureTest, BudgetCoversTheWholeCapture) {
  int reads = 0;
  desktop.onCall = [&](const SimulatedDesktop::Call& call) {
    if (call.kind == SimulatedDesktop::CallKind::read && call.attribute == attr::selectedTextRange && ++reads == 1) {
      executor.advance(std::chrono::milliseconds(751));
    }
  };
  // The direct route's walks after the range read see the exhausted budget.
  EXPECT_EQ(describe(service.captureFocusedTarget()), "Accessibility operation budget -25204");
}

TEST_F(CaptureTest, LogLinesCarryNoText) {
  desktop.setStoredAttribute(field, attr::value, std::string("secret words"));
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{0, 6});
  testing::LogRecorder log;
  auto snapshot = capture();
  ASSERT_EQ(describe(insert("dictated", snapshot)), "(true, true)");
  ASSERT_EQ(describe(service.undoLastInsertion()), "ok");
  ASSERT_FALSE(log.records().empty());
  for (const LogRecord& record : log.records()) {
    EXPECT_TRUE(record.category == "TextInsertion" || record.category == "AccessibilityFocus") << record.category;
    for (std::string_view text : {"secret", "words", "dictated"}) {
      EXPECT_EQ(record.message.find(text), std::string::npos) << record.message;
    }
  }
}

}  // namespace
}  // namespace kiv::testing
