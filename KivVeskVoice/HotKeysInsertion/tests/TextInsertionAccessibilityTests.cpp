#include "KivVeskVoice/HotKeysInsertion/TextInsertionAccessibility.h"

#include "common/ManualExecutor.h"
#include "common/tests/LogRecorder.h"
#include "platform/sim/SimulatedDesktop.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using InsertionError = TextInsertionServiceError;
namespace attr = AccessibilityAttribute;
namespace role = AccessibilityRole;

constexpr std::int32_t editorProcess = 4242;
constexpr std::int32_t otherProcess = 5151;

const InsertionError unverifiable{InsertionError::SecurityStatusUnavailable{}};
const InsertionError secure{InsertionError::SecureOrProtectedField{}};
InsertionError failed(std::string operation, std::int32_t code) {
  return InsertionError{InsertionError::AccessibilityOperationFailed{std::move(operation), code}};
}

class TextInsertionAccessibilityTest : public ::testing::Test {
 protected:
  TextInsertionAccessibility accessibility{desktop, desktop, [this] { return clock.now(); }};

  // Describes any walk's outcome in one word, so one table covers all five.
  template <class T>
  std::string describe(const std::expected<T, InsertionError>& result) {
    if (!result) {
      if (result.error() == unverifiable) return "unverifiable";
      if (result.error() == secure) return "secure";
      if (auto* f = std::get_if<InsertionError::AccessibilityOperationFailed>(&result.error().value)) {
        return f->operation + " " + std::to_string(f->code);
      }
      return "other error";
    }
    if constexpr (std::is_void_v<T>) {
      return "ok";
    } else if constexpr (std::is_same_v<T, bool>) {
      return *result ? "true" : "false";
    } else {
      if (!*result) return "none";
      return **result == candidate ? "candidate" : "another element";
    }
  }

  // The five walks, each started from `focused` in the editor's process.
  std::string run(const std::string& walk, AccessibilityElement focused) {
    auto budget = accessibility.makeBudget();
    if (walk == "requireNonSecureTarget") return describe(accessibility.requireNonSecureTarget(focused, budget));
    if (walk == "directInsertionElement") {
      return describe(accessibility.directInsertionElement(focused, editorProcess, budget));
    }
    if (walk == "isWebBackedTarget") return describe(accessibility.isWebBackedTarget(focused, editorProcess, budget));
    if (walk == "isVerifiedEditableAncestor") return describe(accessibility.isVerifiedEditableAncestor(candidate, focused));
    return describe(accessibility.compatibilityInsertionElement(focused, editorProcess));
  }

  SimulatedDesktop desktop;
  ManualExecutor clock;
  AccessibilityElement editor = desktop.addApplication(editorProcess, "com.example.editor");
  AccessibilityElement window = desktop.addWindow(editor);
  // An editable ancestor that is neither secure, web content nor directly settable.
  AccessibilityElement candidate = desktop.addElement(window, role::textArea);
};

struct Walk {
  const char* name;
  // Below the candidate, which sits under the window: the elements a walk from just under the
  // candidate examines beyond the chain itself before it is decided.
  int elementsAboveChain;
  const char* at64;
  const char* parentMissing;
};
const Walk walks[] = {
    // These end at the application element: candidate, window and application.
    {"requireNonSecureTarget", 3, "ok", "unverifiable"},
    {"directInsertionElement", 3, "none", "unverifiable"},
    {"isWebBackedTarget", 3, "false", "unverifiable"},
    // These end at the candidate; the compatibility walk does not count the focused element.
    {"isVerifiedEditableAncestor", 1, "true", "false"},
    {"compatibilityInsertionElement", 0, "candidate", "none"},
};

TEST_F(TextInsertionAccessibilityTest, WalksExamineAtMost64Elements) {
  for (const Walk& w : walks) {
    auto focused = desktop.addChain(candidate, 64 - w.elementsAboveChain);
    EXPECT_EQ(run(w.name, focused), w.at64) << w.name;
    auto deeper = desktop.addChain(candidate, 65 - w.elementsAboveChain);
    EXPECT_EQ(run(w.name, deeper), "unverifiable") << w.name;
  }
}

TEST_F(TextInsertionAccessibilityTest, WalksRefuseLoopsAndOtherProcessesAndEndAsTheirTableSays) {
  for (const Walk& w : walks) {
    // A loop below the candidate: a -> b -> a.
    auto a = desktop.addElement(candidate, role::group);
    auto b = desktop.addElement(a, role::group);
    desktop.setParent(a, b);
    EXPECT_EQ(run(w.name, b), "unverifiable") << w.name << " loop";

    // An ancestor that belongs to another process.
    auto foreign = desktop.addElement(candidate, role::group);
    desktop.setProcess(foreign, otherProcess);
    auto inside = desktop.addElement(foreign, role::group);
    desktop.setProcess(inside, editorProcess);
    EXPECT_EQ(run(w.name, inside), "unverifiable") << w.name << " other process";

    // A chain that stops before reaching the application.
    auto orphanTop = desktop.addElement(window, role::group);
    desktop.setParent(orphanTop, std::nullopt);
    auto orphan = desktop.addElement(orphanTop, role::group);
    EXPECT_EQ(run(w.name, orphan), w.parentMissing) << w.name << " missing parent";
  }
}

TEST_F(TextInsertionAccessibilityTest, SecureSubroleOrProtectedAncestorIsRefused) {
  auto password = desktop.addElement(window, role::textField, role::secureTextFieldSubrole);
  EXPECT_EQ(run("requireNonSecureTarget", password), "secure");

  auto protectedGroup = desktop.addElement(window, role::group);
  desktop.setStoredAttribute(protectedGroup, attr::containsProtectedContent, 1.0);
  auto field = desktop.addTextField(desktop.addElement(protectedGroup, role::group), "", {0, 0});
  EXPECT_EQ(run("requireNonSecureTarget", field), "secure");

  // Protected content that cannot be read is not taken as absent; a missing subrole is.
  auto plain = desktop.addTextField(window, "", {0, 0});
  desktop.failRead(plain, attr::subrole, AccessibilityResult::attributeUnsupported);
  EXPECT_EQ(run("requireNonSecureTarget", plain), "ok");
  desktop.failRead(window, attr::containsProtectedContent, AccessibilityResult::cannotComplete);
  EXPECT_EQ(run("requireNonSecureTarget", plain), "unverifiable");
}

TEST_F(TextInsertionAccessibilityTest, UnreadableOrMalformedWalkAttributesAreUnverifiable) {
  using Script = std::function<void(AccessibilityElement focused, AccessibilityElement middle)>;
  struct Case {
    const char* name;
    std::string walk;
    Script script;
  };
  const std::int32_t failure = AccessibilityResult::failure;
  const Case cases[] = {
      {"role unreadable", "isWebBackedTarget", [&](auto, auto m) { desktop.failRead(m, attr::role, failure); }},
      {"role not a string", "isWebBackedTarget", [&](auto, auto m) { desktop.setStoredAttribute(m, attr::role, true); }},
      {"subrole unreadable", "requireNonSecureTarget",
       [&](auto f, auto) { desktop.failRead(f, attr::subrole, failure); }},
      {"subrole not a string", "requireNonSecureTarget",
       [&](auto f, auto) { desktop.setStoredAttribute(f, attr::subrole, 2.0); }},
      {"parent unreadable", "isWebBackedTarget", [&](auto, auto m) { desktop.failRead(m, attr::parent, failure); }},
      {"parent not an element", "requireNonSecureTarget",
       [&](auto, auto m) { desktop.setStoredAttribute(m, attr::parent, std::string("x")); }},
      {"editable ancestor unreadable", "compatibilityInsertionElement",
       [&](auto f, auto) { desktop.failRead(f, attr::editableAncestor, failure); }},
      {"editable ancestor not an element", "compatibilityInsertionElement",
       [&](auto f, auto) { desktop.setStoredAttribute(f, attr::editableAncestor, std::string("x")); }},
      {"editability role not a string", "compatibilityInsertionElement",
       [&](auto f, auto) { desktop.setStoredAttribute(f, attr::role, 1.0); }},
  };
  for (const Case& c : cases) {
    auto middle = desktop.addElement(window, role::group);
    auto focused = desktop.addElement(middle, role::group);
    ASSERT_NE(run(c.walk, focused), "unverifiable") << c.name;
    c.script(focused, middle);
    EXPECT_EQ(run(c.walk, focused), "unverifiable") << c.name;
  }
}

TEST_F(TextInsertionAccessibilityTest, ProcessThatCannotBeReadFailsTheOperation) {
  auto field = desktop.addTextField(window, "", {0, 0});
  desktop.failProcessRead(field, AccessibilityResult::cannotComplete);
  EXPECT_EQ(run("requireNonSecureTarget", field), "read focused process -25204");
  EXPECT_EQ(run("compatibilityInsertionElement", field), "read focused process -25204");
  auto zero = desktop.addElement(window, role::group);
  desktop.setProcess(zero, 0);
  EXPECT_EQ(run("isVerifiedEditableAncestor", zero), "read focused process 0");
}

TEST_F(TextInsertionAccessibilityTest, BudgetRunningOutMidWalkFailsWith25204) {
  auto focused = desktop.addChain(window, 10);
  // Exactly 0.75 s is still inside the budget; one tick later is not.
  int parentReads = 0;
  std::chrono::nanoseconds extra{0};
  desktop.onCall = [&](const SimulatedDesktop::Call& call) {
    if (call.kind == SimulatedDesktop::CallKind::read && call.attribute == attr::parent && ++parentReads == 4) {
      clock.advance(std::chrono::milliseconds(750) + extra);
    }
  };
  EXPECT_EQ(run("isWebBackedTarget", focused), "false");
  parentReads = 0;
  extra = std::chrono::nanoseconds(1);
  EXPECT_EQ(run("requireNonSecureTarget", focused), "Accessibility operation budget -25204");
  parentReads = 0;
  EXPECT_EQ(run("directInsertionElement", focused), "Accessibility operation budget -25204");
  // The walks without a budget are bounded by their length only.
  parentReads = 0;
  EXPECT_EQ(run("isVerifiedEditableAncestor", focused), "false");
}

TEST_F(TextInsertionAccessibilityTest, DirectInsertionElementNeedsAProvenEditableSettableElement) {
  auto field = desktop.addTextField(window, "abc", {3, 0});
  EXPECT_EQ(accessibility.directInsertionElement(field, editorProcess, accessibility.makeBudget()).value(),
            std::optional(field));

  // Focus on a proxy inside an editable area that takes the selected text.
  desktop.setSettable(candidate, attr::selectedText, true);
  auto proxy = desktop.addElement(candidate, role::group);
  EXPECT_EQ(run("directInsertionElement", proxy), "candidate");

  desktop.setStoredAttribute(candidate, attr::enabled, false);
  EXPECT_EQ(run("directInsertionElement", proxy), "none");

  // Settable selected text on something not proven editable is not trusted.
  auto group = desktop.addElement(window, role::group);
  desktop.setSettable(group, attr::selectedText, true);
  EXPECT_EQ(run("directInsertionElement", group), "unverifiable");
  desktop.setStoredAttribute(group, attr::isEditable, true);
  EXPECT_EQ(run("directInsertionElement", group), "another element");

  desktop.failSettableQuery(field, attr::selectedText, AccessibilityResult::failure);
  EXPECT_EQ(run("directInsertionElement", field), "inspect text-field capabilities -25200");
}

TEST_F(TextInsertionAccessibilityTest, CompatibilityElementPrefersFocusThenNamedAncestorThenTheWalk) {
  auto field = desktop.addTextField(window, "", {0, 0});
  EXPECT_EQ(accessibility.compatibilityInsertionElement(field, editorProcess).value(), std::optional(field));

  // Named explicitly, even when it is not an ancestor at all.
  auto proxy = desktop.addElement(window, role::group);
  desktop.setStoredAttribute(proxy, attr::editableAncestor, candidate);
  EXPECT_EQ(run("compatibilityInsertionElement", proxy), "candidate");

  auto inner = desktop.addElement(candidate, role::group);
  EXPECT_EQ(run("compatibilityInsertionElement", inner), "candidate");

  desktop.setStoredAttribute(candidate, attr::enabled, 0.0);
  EXPECT_EQ(run("compatibilityInsertionElement", inner), "none");
}

TEST_F(TextInsertionAccessibilityTest, VerifiedEditableAncestor) {
  auto inner = desktop.addElement(candidate, role::group);
  EXPECT_EQ(run("isVerifiedEditableAncestor", inner), "true");
  EXPECT_EQ(run("isVerifiedEditableAncestor", candidate), "true");
  auto sibling = desktop.addElement(window, role::group);
  EXPECT_EQ(run("isVerifiedEditableAncestor", sibling), "false");
  desktop.setProcess(candidate, otherProcess);
  EXPECT_EQ(run("isVerifiedEditableAncestor", inner), "false");
}

TEST_F(TextInsertionAccessibilityTest, ProvenEditableByRoleOrFlag) {
  struct Case {
    std::string_view role;
    std::optional<AccessibilityValue> isEditable;
    std::string expected;
  };
  const Case cases[] = {
      {role::textField, std::nullopt, "true"},  {role::textArea, std::nullopt, "true"},
      {role::comboBox, std::nullopt, "true"},   {role::dateField, std::nullopt, "true"},
      {role::timeField, std::nullopt, "true"},  {role::group, std::nullopt, "false"},
      {role::group, AccessibilityValue(true), "true"}, {role::webArea, AccessibilityValue(1.0), "true"},
      {"", AccessibilityValue(false), "false"}, {role::group, AccessibilityValue(std::string("yes")), "unverifiable"},
  };
  for (const Case& c : cases) {
    auto element = desktop.addElement(window, c.role);
    if (c.isEditable) desktop.setStoredAttribute(element, attr::isEditable, *c.isEditable);
    EXPECT_EQ(describe(accessibility.isProvenEditable(element)), c.expected) << c.role;
  }
}

TEST_F(TextInsertionAccessibilityTest, ReadsTreatNoValueAndUnsupportedAsAbsent) {
  auto field = desktop.addTextField(window, "", {0, 0});
  for (std::int32_t code : {AccessibilityResult::noValue, AccessibilityResult::attributeUnsupported}) {
    desktop.failSettableQuery(field, attr::selectedText, code);
    desktop.failRead(field, attr::selectedTextRange, code);
    desktop.failRead(field, attr::enabled, code);
    EXPECT_EQ(accessibility.isAttributeSettable(field, attr::selectedText), false) << code;
    EXPECT_EQ(accessibility.optionalRangeAttribute(field, attr::selectedTextRange), std::nullopt) << code;
    EXPECT_EQ(accessibility.optionalBooleanAttribute(field, attr::enabled, true), std::nullopt) << code;
    EXPECT_EQ(accessibility.optionalAttribute(field, attr::enabled, false), std::nullopt) << code;
  }
  desktop.failRead(field, attr::enabled, AccessibilityResult::failure);
  EXPECT_EQ(accessibility.optionalBooleanAttribute(field, attr::enabled, true), std::unexpected(unverifiable));
  EXPECT_EQ(accessibility.optionalBooleanAttribute(field, attr::enabled, false),
            std::unexpected(failed("read text-field attribute", -25200)));
  desktop.failRead(field, attr::selectedTextRange, AccessibilityResult::cannotComplete);
  EXPECT_EQ(accessibility.optionalRangeAttribute(field, attr::selectedTextRange),
            std::unexpected(failed("read text-field attribute", -25204)));

  desktop.clearFailure(field, attr::enabled);
  desktop.setStoredAttribute(field, attr::enabled, std::string("on"));
  EXPECT_EQ(accessibility.optionalBooleanAttribute(field, attr::enabled, false), std::nullopt);
  EXPECT_EQ(accessibility.optionalBooleanAttribute(field, attr::enabled, true), std::unexpected(unverifiable));
  desktop.clearFailure(field, attr::selectedTextRange);
  desktop.setStoredAttribute(field, attr::selectedTextRange, AccessibilityOtherValue{"point"});
  EXPECT_EQ(accessibility.optionalRangeAttribute(field, attr::selectedTextRange), std::nullopt);
}

TEST(TextInsertionAccessibility, UsableRanges) {
  struct Case {
    std::optional<AccessibilityRange> range;
    bool usable;
  };
  const Case cases[] = {
      {AccessibilityRange{0, 100000}, true}, {AccessibilityRange{7, 0}, true},
      {AccessibilityRange{0, 100001}, false}, {AccessibilityRange{-1, 0}, false},
      {AccessibilityRange{0, -1}, false},     {std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextInsertionAccessibility::isUsableRange(c.range), c.usable)
        << (c.range ? std::to_string(c.range->location) + "," + std::to_string(c.range->length) : "none");
  }
}

TEST_F(TextInsertionAccessibilityTest, BundleIdentifierOf1To255Bytes) {
  struct Case {
    std::optional<std::string> identifier;
    bool kept;
  };
  // "é" is two bytes: 127 of them and one more byte make 255.
  std::string twoByteIdentifier;
  for (int i = 0; i < 127; ++i) twoByteIdentifier += "\u00e9";
  const Case cases[] = {
      {std::string(255, 'a'), true}, {std::string(256, 'a'), false}, {twoByteIdentifier + "a", true},
      {twoByteIdentifier + "\u00e9", false}, {std::string(), false}, {std::nullopt, false},
  };
  for (const Case& c : cases) {
    desktop.addRunningApplication(RunningApplication{otherProcess, c.identifier});
    EXPECT_EQ(accessibility.targetBundleIdentifier(otherProcess), c.kept ? c.identifier : std::nullopt)
        << (c.identifier ? c.identifier->size() : 0);
  }
  EXPECT_EQ(accessibility.targetBundleIdentifier(editorProcess), "com.example.editor");
  EXPECT_EQ(accessibility.targetBundleIdentifier(999), std::nullopt);
}

TEST_F(TextInsertionAccessibilityTest, MessagingTimeoutIsSetOrItsRefusalLogged) {
  testing::LogRecorder log;
  accessibility.configureAccessibilityMessagingTimeout();
  EXPECT_FLOAT_EQ(desktop.messagingTimeout(desktop.systemWideElement()), 0.1f);
  EXPECT_TRUE(log.records().empty());

  desktop.failMessagingTimeout(desktop.systemWideElement(), AccessibilityResult::apiDisabled);
  accessibility.configureAccessibilityMessagingTimeout();
  EXPECT_EQ(log.records(), (std::vector<LogRecord>{{LogLevel::error, "TextInsertion",
                                                    "Could not configure Accessibility messaging timeout code=-25211"}}));
}

// Whole sentences, with no code of the accessibility service in them; an undo's failure is said
// as an undo's.
TEST(TextInsertionServiceError, MessagesAreTheLocalizedSentences) {
  using E = TextInsertionServiceError;
  struct Case {
    E error;
    const char* insertion;
    const char* undo;
  };
  const Case cases[] = {
      {failed("read focused element", -25204),
       "The application did not answer KivVoice\u2019s accessibility request in time.",
       "The application did not answer KivVoice\u2019s accessibility request in time."},
      {failed("restore replaced text", -25200), "The application refused KivVoice\u2019s accessibility request.",
       "The application refused KivVoice\u2019s accessibility request."},
      {unverifiable, "The target\u2019s security status could not be verified, so no text was inserted.",
       "The target\u2019s security status could not be verified, so nothing was undone."},
      {E::FocusedTargetChanged{}, "The focused application or text field changed, so no text was inserted.",
       "The focused application or text field changed, so nothing was undone."},
      {E::NoSafeUndoAvailable{}, "The last insertion can no longer be undone safely.",
       "The last insertion can no longer be undone safely."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.insertion);
    EXPECT_EQ(c.error.undoFailureDescription(), c.undo);
  }
}

}  // namespace
}  // namespace kiv
