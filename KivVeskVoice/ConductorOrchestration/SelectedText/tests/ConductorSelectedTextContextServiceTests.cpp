#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextService.h"
#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextOnThread.h"

#include "common/ManualExecutor.h"
#include "KivVeskVoice/ConductorOrchestration/SelectedText/tests/SelectedTextErrorNames.h"
#include "platform/sim/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using Error = ConductorSelectedTextContextError;
namespace attr = AccessibilityAttribute;
namespace role = AccessibilityRole;

constexpr std::int32_t editorProcess = 4242;
constexpr std::int32_t otherProcess = 5151;

// "é" and an emoji before "world": the range counts UTF-16 units, so "world" starts at 10.
const std::string fieldText = "é😀 hello world";
constexpr AccessibilityRange worldRange{10, 5};

std::string describe(const std::expected<void, Error>& result) { return result ? "ok" : describe(result.error()); }
std::string describe(const std::expected<std::string, Error>& result) {
  return result ? "text " + *result : describe(result.error());
}

// A text editor in front with "world" selected in its field, which sits in a group of the
// window, and the service reading it.
struct EditorDesktop {
  EditorDesktop() { desktop.focus(field); }

  std::string capture() { return describe(service.captureFocusedSelectionTarget()); }
  std::string consume() { return describe(service.consumeSelectedText()); }
  std::string captureAndConsume() {
    std::string captured = capture();
    if (captured != "ok") return "capture: " + captured;
    return consume();
  }

  // A field whose selected text is stored as given, not derived from a value, so that text
  // and range can disagree.
  AccessibilityElement fieldWithStoredSelection(const std::string& text, AccessibilityRange range) {
    auto element = desktop.addElement(group, role::textArea);
    desktop.setStoredAttribute(element, attr::selectedTextRange, range);
    desktop.setStoredAttribute(element, attr::selectedText, text);
    return element;
  }

  // Runs `action` once, at the first call of the given kind on the given attribute.
  void onFirstCall(SimulatedDesktop::CallKind kind, std::string_view attribute, std::function<void()> action) {
    desktop.onCall = [kind, attribute = std::string(attribute), action, done = false](
                         const SimulatedDesktop::Call& call) mutable {
      if (done || call.kind != kind || call.attribute != attribute) return;
      done = true;
      action();
    };
  }

  SimulatedDesktop desktop;
  ManualExecutor executor;
  ConductorSelectedTextContextService service{desktop, desktop, executor};
  AccessibilityElement editor = desktop.addApplication(editorProcess, "com.example.editor");
  AccessibilityElement window = desktop.addWindow(editor);
  AccessibilityElement group = desktop.addElement(window, role::group);
  AccessibilityElement field = desktop.addTextField(group, fieldText, worldRange);
};

class SelectedTextContextTest : public ::testing::Test, protected EditorDesktop {};

TEST_F(SelectedTextContextTest, TheCaptureIsUsedOnceAndOnlyOnce) {
  EXPECT_EQ(consume(), "noSelection") << "nothing captured";

  EXPECT_EQ(capture(), "ok");
  EXPECT_EQ(consume(), "text world");
  EXPECT_EQ(consume(), "noSelection") << "second consume";

  // A failed consume spends the capture too.
  EXPECT_EQ(capture(), "ok");
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{0, 2});
  EXPECT_EQ(consume(), "targetChanged");
  desktop.setStoredAttribute(field, attr::selectedTextRange, worldRange);
  EXPECT_EQ(consume(), "noSelection");

  // Clearing drops it; a new capture replaces an old one.
  EXPECT_EQ(capture(), "ok");
  service.clearCapturedTarget();
  EXPECT_EQ(consume(), "noSelection");
  EXPECT_EQ(capture(), "ok");
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{4, 5});
  EXPECT_EQ(capture(), "ok");
  EXPECT_EQ(consume(), "text hello");
}

TEST_F(SelectedTextContextTest, ReadsOnlyAndBoundsEveryElementItTalksTo) {
  EXPECT_EQ(captureAndConsume(), "text world");
  EXPECT_TRUE(desktop.writes().empty());
  EXPECT_FLOAT_EQ(desktop.messagingTimeout(field), 0.1f);
  EXPECT_FLOAT_EQ(desktop.messagingTimeout(editor), 0.1f);
}

struct SizeCase {
  const char* name;
  std::string text;
  AccessibilityRange selection;
  const char* captured;
  const char* consumed;
};

std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST_F(SelectedTextContextTest, SelectionSizeIsBoundInUtf16UnitsAtCaptureAndInUtf8BytesAtConsume) {
  const std::string euro = "\u20ac";  // one UTF-16 unit, three UTF-8 bytes
  const SizeCase cases[] = {
      {"8192 units", repeated("a", 8192), {0, 8192}, "ok", "text"},
      {"8193 units", repeated("a", 8193), {0, 8193}, "textTooLarge", ""},
      {"3000 three-byte characters", repeated(euro, 3000), {0, 3000}, "ok", "textTooLarge"},
      {"8192 bytes exactly", repeated(euro, 2730) + "ab", {0, 2732}, "ok", "text"},
      {"8193 bytes", repeated(euro, 2730) + "abc", {0, 2733}, "ok", "textTooLarge"},
      {"a caret", "abc", {1, 0}, "noSelection", ""},
      {"a negative location", "abc", {-1, 2}, "noSelection", ""},
  };
  for (const SizeCase& c : cases) {
    desktop.setStoredAttribute(field, attr::value, c.text);
    desktop.setStoredAttribute(field, attr::selectedTextRange, c.selection);
    EXPECT_EQ(capture(), c.captured) << c.name;
    std::string consumed = consume();
    if (std::string(c.captured) != "ok") {
      EXPECT_EQ(consumed, "noSelection") << c.name << ": a refused capture leaves nothing pending";
    } else if (std::string(c.consumed) == "text") {
      EXPECT_EQ(consumed, "text " + c.text) << c.name;
    } else {
      EXPECT_EQ(consumed, c.consumed) << c.name;
    }
  }
}

TEST(SelectedTextContextChangeTest, AnyChangeOfTheTargetBetweenCaptureAndConsumeIsRefused) {
  struct Case {
    const char* name;
    std::function<void(EditorDesktop&)> change;
  };
  const Case cases[] = {
      {"focus moved to another field",
       [](EditorDesktop& d) { d.desktop.focus(d.desktop.addTextField(d.group, "world", {0, 5})); }},
      {"focus moved to another application",
       [](EditorDesktop& d) {
         auto other = d.desktop.addWindow(d.desktop.addApplication(otherProcess));
         d.desktop.focus(d.desktop.addTextField(other, fieldText, worldRange));
       }},
      {"selection moved",
       [](EditorDesktop& d) { d.desktop.setStoredAttribute(d.field, attr::selectedTextRange, AccessibilityRange{4, 5}); }},
      {"selection shrunk",
       [](EditorDesktop& d) { d.desktop.setStoredAttribute(d.field, attr::selectedTextRange, AccessibilityRange{10, 4}); }},
      {"selection cleared", [](EditorDesktop& d) { d.desktop.removeStoredAttribute(d.field, attr::selectedTextRange); }},
      {"the element now answers for another process", [](EditorDesktop& d) { d.desktop.setProcess(d.field, otherProcess); }},
  };
  for (const Case& c : cases) {
    EditorDesktop d;
    ASSERT_EQ(d.capture(), "ok") << c.name;
    c.change(d);
    EXPECT_EQ(d.consume(), "targetChanged") << c.name;
  }
}

TEST_F(SelectedTextContextTest, ATextWhoseLengthDiffersFromTheCapturedRangeIsAChange) {
  desktop.focus(fieldWithStoredSelection("worl", {10, 5}));
  EXPECT_EQ(captureAndConsume(), "targetChanged");
  // Two UTF-16 units for one emoji: five units in all, though only four characters.
  desktop.focus(fieldWithStoredSelection("😀abc", {0, 5}));
  EXPECT_EQ(captureAndConsume(), "text 😀abc");
}

TEST_F(SelectedTextContextTest, AChangeWhileTheTextIsReadIsCaughtByTheCheckAfterIt) {
  ASSERT_EQ(capture(), "ok");
  onFirstCall(SimulatedDesktop::CallKind::read, attr::selectedText,
              [&] { desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityRange{3, 5}); });
  EXPECT_EQ(consume(), "targetChanged");
}

TEST_F(SelectedTextContextTest, ASecureOrProtectedElementOrAncestorIsRefusedAtCaptureAndAtConsume) {
  struct Case {
    const char* name;
    std::function<void(AccessibilityElement)> mark;
  };
  const Case marks[] = {
      {"secure subrole",
       [&](AccessibilityElement e) {
         desktop.setStoredAttribute(e, attr::subrole, std::string(role::secureTextFieldSubrole));
       }},
      {"protected content", [&](AccessibilityElement e) { desktop.setStoredAttribute(e, attr::containsProtectedContent, true); }},
      {"protected content as a number",
       [&](AccessibilityElement e) { desktop.setStoredAttribute(e, attr::containsProtectedContent, 1.0); }},
  };
  const std::pair<const char*, AccessibilityElement> where[] = {
      {"field", field}, {"group", group}, {"window", window}, {"application", editor}};
  for (const Case& m : marks) {
    for (const auto& [place, element] : where) {
      SCOPED_TRACE(std::string(m.name) + " on the " + place);
      desktop.removeStoredAttribute(element, attr::subrole);
      desktop.removeStoredAttribute(element, attr::containsProtectedContent);
      ASSERT_EQ(capture(), "ok");
      m.mark(element);
      EXPECT_EQ(consume(), "protectedContent");
      EXPECT_EQ(capture(), "protectedContent");
      EXPECT_EQ(consume(), "noSelection");
      desktop.removeStoredAttribute(element, attr::subrole);
      desktop.removeStoredAttribute(element, attr::containsProtectedContent);
    }
  }
  // A false flag and an ordinary subrole pass.
  desktop.setStoredAttribute(group, attr::containsProtectedContent, false);
  desktop.setStoredAttribute(field, attr::subrole, std::string("AXSearchField"));
  EXPECT_EQ(captureAndConsume(), "text world");
}

TEST_F(SelectedTextContextTest, AnAncestryThatCannotBeVerifiedIsRefused) {
  struct Case {
    const char* name;
    std::function<AccessibilityElement()> focused;  // builds the target, returns it
    const char* captured;
  };
  const Case cases[] = {
      {"64 elements up to the application", [&] { return desktop.addTextField(desktop.addChain(window, 61), "ab", {0, 2}); }, "ok"},
      {"65 elements", [&] { return desktop.addTextField(desktop.addChain(window, 62), "ab", {0, 2}); }, "unsupportedTarget"},
      {"a chain that ends early",
       [&] {
         auto top = desktop.addElement(window, role::group);
         desktop.setParent(top, std::nullopt);
         return desktop.addTextField(top, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"a loop",
       [&] {
         auto a = desktop.addElement(window, role::group);
         auto b = desktop.addElement(a, role::group);
         desktop.setParent(a, b);
         return desktop.addTextField(b, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"an ancestor in another process",
       [&] {
         auto foreign = desktop.addElement(window, role::group);
         desktop.setProcess(foreign, otherProcess);
         auto inside = desktop.addTextField(foreign, "ab", {0, 2});
         desktop.setProcess(inside, editorProcess);
         return inside;
       },
       "unsupportedTarget"},
      {"a parent that is not an element",
       [&] {
         auto odd = desktop.addElement(window, role::group);
         desktop.setStoredAttribute(odd, attr::parent, std::string("window"));
         return desktop.addTextField(odd, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"a parent that cannot be read",
       [&] {
         auto odd = desktop.addElement(window, role::group);
         desktop.failRead(odd, attr::parent, AccessibilityResult::failure);
         return desktop.addTextField(odd, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"a subrole that cannot be read",
       [&] {
         auto odd = desktop.addElement(window, role::group);
         desktop.failRead(odd, attr::subrole, AccessibilityResult::cannotComplete);
         return desktop.addTextField(odd, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"a subrole that is not text",
       [&] {
         auto odd = desktop.addElement(window, role::group);
         desktop.setStoredAttribute(odd, attr::subrole, 3.0);
         return desktop.addTextField(odd, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"a protected-content flag that cannot be read",
       [&] {
         auto odd = desktop.addElement(window, role::group);
         desktop.failRead(odd, attr::containsProtectedContent, AccessibilityResult::failure);
         return desktop.addTextField(odd, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"a protected-content flag that is text",
       [&] {
         auto odd = desktop.addElement(window, role::group);
         desktop.setStoredAttribute(odd, attr::containsProtectedContent, std::string("yes"));
         return desktop.addTextField(odd, "ab", {0, 2});
       },
       "unsupportedTarget"},
      {"attributes the application does not support",
       [&] {
         auto plain = desktop.addElement(window, role::group);
         desktop.failRead(plain, attr::subrole, AccessibilityResult::attributeUnsupported);
         desktop.failRead(plain, attr::containsProtectedContent, AccessibilityResult::attributeUnsupported);
         return desktop.addTextField(plain, "ab", {0, 2});
       },
       "ok"},
  };
  for (const Case& c : cases) {
    desktop.focus(c.focused());
    EXPECT_EQ(capture(), c.captured) << c.name;
  }
}

TEST_F(SelectedTextContextTest, WithoutTrustNothingIsReadAndNoCaptureIsLeftPending) {
  ASSERT_EQ(capture(), "ok");
  desktop.setTrusted(false);
  desktop.resetCounters();
  EXPECT_EQ(capture(), "permissionRequired");
  EXPECT_EQ(desktop.readCount(), 0);
  desktop.setTrusted(true);
  EXPECT_EQ(consume(), "noSelection") << "the capture pending before is gone";

  ASSERT_EQ(capture(), "ok");
  desktop.setTrusted(false);
  desktop.resetCounters();
  EXPECT_EQ(consume(), "permissionRequired");
  EXPECT_EQ(desktop.readCount(), 0);
  desktop.setTrusted(true);
  EXPECT_EQ(consume(), "noSelection");
}

TEST_F(SelectedTextContextTest, AnOperationPastItsBudgetFailsWithCannotComplete) {
  using CallKind = SimulatedDesktop::CallKind;
  struct Case {
    const char* name;
    bool atConsume;
    CallKind kind;
    std::string attribute;
    std::chrono::milliseconds spent;
    const char* result;
  };
  const Case cases[] = {
      // Exactly the budget is still within it.
      {"capture, in the walk, to the limit", false, CallKind::read, std::string(attr::parent), std::chrono::milliseconds(750), "ok"},
      {"capture, in the walk", false, CallKind::read, std::string(attr::parent), std::chrono::milliseconds(751),
       "accessibilityFailure(-25204)"},
      {"capture, reading the range", false, CallKind::read, std::string(attr::selectedTextRange),
       std::chrono::milliseconds(800), "accessibilityFailure(-25204)"},
      {"consume, reading the text", true, CallKind::read, std::string(attr::selectedText),
       std::chrono::milliseconds(800), "accessibilityFailure(-25204)"},
      {"consume, in the first walk", true, CallKind::read, std::string(attr::subrole), std::chrono::milliseconds(800),
       "accessibilityFailure(-25204)"},
  };
  for (const Case& c : cases) {
    desktop.onCall = nullptr;
    if (c.atConsume) {
      ASSERT_EQ(capture(), "ok") << c.name;
    }
    onFirstCall(c.kind, c.attribute, [&] { executor.advance(c.spent); });
    std::string result = c.atConsume ? consume() : capture();
    if (!c.atConsume && result == "ok") result = consume() == "text world" ? "ok" : "consume failed";
    EXPECT_EQ(result, c.result) << c.name;
  }
  EXPECT_EQ(Error(Error::AccessibilityFailure{-25204}).errorDescription(),
            "The app did not answer in time when KivVoice read the selected text.");
}

TEST(SelectedTextContextReadTest, SelectionAndTextReadsAndTheFocusedElementMapToTheirErrors) {
  struct Case {
    const char* name;
    std::function<void(EditorDesktop&)> arrange;
    const char* result;  // of capture, then consume
  };
  auto focusPlainElement = [](EditorDesktop& d) {
    auto element = d.desktop.addElement(d.group, role::group);
    d.desktop.focus(element);
    return element;
  };
  const Case cases[] = {
      {"an element without a selection range", [&](EditorDesktop& d) { focusPlainElement(d); }, "capture: noSelection"},
      {"a range that cannot be read",
       [](EditorDesktop& d) { d.desktop.failRead(d.field, attr::selectedTextRange, AccessibilityResult::failure); },
       "capture: accessibilityFailure(-25200)"},
      {"a range that is not a range",
       [&](EditorDesktop& d) { d.desktop.setStoredAttribute(focusPlainElement(d), attr::selectedTextRange, std::string("10,5")); },
       "capture: unsupportedTarget"},
      {"no selected text", [](EditorDesktop& d) { d.desktop.failRead(d.field, attr::selectedText, AccessibilityResult::noValue); },
       "unsupportedTarget"},
      {"selected text that cannot be read",
       [](EditorDesktop& d) { d.desktop.failRead(d.field, attr::selectedText, AccessibilityResult::cannotComplete); },
       "accessibilityFailure(-25204)"},
      {"empty selected text", [](EditorDesktop& d) { d.desktop.focus(d.fieldWithStoredSelection("", {0, 1})); }, "noSelection"},
      {"selected text that is not text",
       [](EditorDesktop& d) {
         auto element = d.fieldWithStoredSelection("", {0, 1});
         d.desktop.setStoredAttribute(element, attr::selectedText, 5.0);
         d.desktop.focus(element);
       },
       "noSelection"},
      {"a process that cannot be read",
       [](EditorDesktop& d) { d.desktop.failProcessRead(d.field, AccessibilityResult::failure); },
       "capture: accessibilityFailure(-25200)"},
      {"a process number below 1", [](EditorDesktop& d) { d.desktop.setProcess(d.field, 0); },
       "capture: accessibilityFailure(0)"},
      // The resolver's two errors.
      {"the focus read fails",
       [](EditorDesktop& d) {
         d.desktop.failRead(d.desktop.systemWideElement(), attr::focusedUIElement, AccessibilityResult::failure);
       },
       "capture: accessibilityFailure(-25200)"},
      {"nothing has focus",
       [](EditorDesktop& d) {
         d.desktop.focus(std::nullopt);
         d.desktop.setFrontmostApplication(std::nullopt);
       },
       "capture: noSelection"},
  };
  for (const Case& c : cases) {
    EditorDesktop d;
    c.arrange(d);
    EXPECT_EQ(d.captureAndConsume(), c.result) << c.name;
  }
}

TEST(ConductorSelectedTextContextErrorTest, EachCaseHasItsSentenceAndFailuresCompareByCode) {
  const std::pair<Error, const char*> cases[] = {
      {Error::AccessibilityFailure{-25212}, "The app refused KivVoice\u2019s request to read the selected text."},
      {Error::AccessibilityPermissionRequired{}, "Accessibility permission is required for Context Routines."},
      {Error::NoSelection{}, "Select text in the current app before starting this Context Routine."},
      {Error::TargetChanged{}, "The selected text changed before the action plan was locked."},
      {Error::ProtectedContent{}, "Protected or secure text cannot be used by a Context Routine."},
      {Error::TextTooLarge{}, "Selected text is too large. Select 8 KiB or less."},
      {Error::UnsupportedTarget{}, "This app does not expose the selected text safely to Accessibility."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(error.errorDescription(), sentence);
  EXPECT_EQ(Error(Error::AccessibilityFailure{-25205}), Error(Error::AccessibilityFailure{-25205}));
  EXPECT_NE(Error(Error::AccessibilityFailure{-25205}), Error(Error::AccessibilityFailure{-25204}));
  EXPECT_NE(Error(Error::NoSelection{}), Error(Error::TargetChanged{}));
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// The reader as the program makes it: the service's steps run on their own thread in the order
// asked (a clear included), and each answer waits for the main executor; a reader that has
// gone delivers nothing.
TEST(SelectedTextContextOnThread, AnswersComeBackToTheMainExecutorInTheOrderAsked) {
  EditorDesktop editor;
  ManualExecutor thread;
  ManualExecutor main;
  auto reader = std::make_unique<ConductorSelectedTextContextOnThread>(
      std::make_unique<ConductorSelectedTextContextService>(editor.desktop, editor.desktop, thread), &thread, main);
  std::vector<std::string> answers;
  auto noteCapture = [&](const std::expected<void, Error>& r) { answers.push_back("capture " + describe(r)); };
  auto noteText = [&](const std::expected<std::string, Error>& r) { answers.push_back("consume " + describe(r)); };

  reader->captureFocusedSelectionTarget(noteCapture);
  reader->consumeSelectedText(noteText);
  reader->captureFocusedSelectionTarget(noteCapture);
  reader->clearCapturedTarget();
  reader->consumeSelectedText(noteText);
  main.runUntilIdle();
  EXPECT_TRUE(answers.empty());
  thread.runUntilIdle();
  EXPECT_TRUE(answers.empty());
  main.runUntilIdle();
  EXPECT_EQ(answers, (std::vector<std::string>{"capture ok", "consume text world", "capture ok",
                                                "consume noSelection"}));

  answers.clear();
  reader->captureFocusedSelectionTarget(noteCapture);
  thread.runUntilIdle();
  reader.reset();
  main.runUntilIdle();
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace kiv
