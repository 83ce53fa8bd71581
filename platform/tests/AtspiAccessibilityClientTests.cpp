// The AT-SPI client against the Qt target window on a private desktop: what each field
// answers, the parent chain up to the application, what Linux has no counterpart for, writes
// read back in the toolkit's units, a refusal told from a silence, and trust; plus the offset
// conversion for toolkits that count characters.
#include "platform/linux/AtspiAccessibilityClient.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

namespace kiv {
namespace {

namespace A = AccessibilityAttribute;
namespace R = AccessibilityResult;

std::string describe(const AccessibilityRead& read) {
  if (!read) return "error " + std::to_string(read.error());
  if (const auto* text = std::get_if<std::string>(&*read)) return "\"" + *text + "\"";
  if (const auto* range = std::get_if<AccessibilityRange>(&*read)) {
    return "range " + std::to_string(range->location) + "+" + std::to_string(range->length);
  }
  if (const auto* flag = std::get_if<bool>(&*read)) return *flag ? "true" : "false";
  if (const auto* number = std::get_if<double>(&*read)) return "number " + std::to_string(*number);
  if (std::holds_alternative<AccessibilityElement>(*read)) return "element";
  return "other";
}

TEST(AtspiOffsetsTest, ConvertsBetweenUtf16UnitsAndCharacters) {
  // "é" is one unit, the emoji two.
  const std::string text = "é😀x";
  struct Case {
    std::int64_t utf16;
    std::optional<std::int64_t> characters;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, std::nullopt}, Case{3, 2}, Case{4, 3}, Case{5, std::nullopt},
                        Case{-1, std::nullopt}}) {
    EXPECT_EQ(AtspiOffsets::charactersFromUtf16(text, c.utf16), c.characters) << c.utf16;
    if (c.characters) {
      EXPECT_EQ(AtspiOffsets::utf16FromCharacters(text, *c.characters), c.utf16) << c.utf16;
    }
  }
  EXPECT_EQ(AtspiOffsets::utf16FromCharacters(text, 4), std::nullopt);
  EXPECT_TRUE(AtspiOffsets::toolkitCountsUtf16Units("Qt"));
  EXPECT_FALSE(AtspiOffsets::toolkitCountsUtf16Units("GTK"));
  EXPECT_FALSE(AtspiOffsets::toolkitCountsUtf16Units("gail"));
}

class AtspiClientOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    desktop = std::make_unique<testing::DesktopSession>();
    ASSERT_TRUE(client.requestTrust());
    window = std::make_unique<testing::TargetWindow>();
  }

  AccessibilityElement focus(const std::string& field) {
    window->focus(field);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      auto focused = client.copyAttribute(client.systemWideElement(), A::focusedUIElement);
      if (focused && window->state(field).focused) {
        const auto element = std::get<AccessibilityElement>(*focused);
        if (client.copyAttribute(element, A::role) != AccessibilityRead(std::string("AXUnknown"))) return element;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << field << " never had focus";
    return {};
  }

  // The last ancestor of the element, every one in `process`.
  AccessibilityElement topOf(AccessibilityElement current, pid_t process) {
    for (int steps = 0; steps < 64; ++steps) {
      auto parent = client.copyAttribute(current, A::parent);
      if (!parent) break;
      const auto next = std::get<AccessibilityElement>(*parent);
      if (client.processIdentifier(next) != process) break;
      current = next;
    }
    return current;
  }

  std::unique_ptr<testing::DesktopSession> desktop;
  AtspiAccessibilityClient client;
  std::unique_ptr<testing::TargetWindow> window;
};

TEST_F(AtspiClientOnDesktop, FieldsAnswerRoleStatesAndTheirApplication) {
  struct Case {
    std::string field;
    std::string role;
    bool secure;
    bool editable;
  };
  for (const Case& c : {Case{"lineEdit", "AXTextField", false, true}, Case{"textEdit", "AXTextArea", false, true},
                        Case{"password", "AXTextField", true, true}}) {
    SCOPED_TRACE(c.field);
    const auto element = focus(c.field);
    EXPECT_EQ(client.copyAttribute(element, A::role), AccessibilityRead(c.role));
    EXPECT_EQ(client.copyAttribute(element, A::subrole),
              c.secure ? AccessibilityRead(std::string("AXSecureTextField")) : std::unexpected(R::noValue));
    EXPECT_EQ(client.copyAttribute(element, A::enabled), AccessibilityRead(true));
    EXPECT_EQ(client.copyAttribute(element, A::isEditable), AccessibilityRead(c.editable));
    EXPECT_EQ(client.processIdentifier(element), window->pid());

    // Up the parents to the application element of the window's process.
    const auto application = client.applicationElement(window->pid());
    ASSERT_TRUE(application);
    EXPECT_EQ(topOf(element, window->pid()), application);
    EXPECT_EQ(client.copyAttribute(application, A::role), AccessibilityRead(std::string("AXApplication")));
    EXPECT_EQ(client.copyAttribute(application, A::focusedUIElement), AccessibilityRead(element));
  }
}

// A capture asks a stopped application many questions; under one deadline they cost that
// deadline together, not a messaging time-out each, and past it nothing more is asked. The
// bound lifted, the application answers again once it runs.
TEST_F(AtspiClientOnDesktop, QuestionsToAStoppedApplicationShareOneDeadline) {
  using namespace std::chrono_literals;
  const auto element = focus("textEdit");
  ASSERT_TRUE(element);
  ASSERT_EQ(client.setMessagingTimeout(client.systemWideElement(), 0.2f), R::success);
  ASSERT_EQ(::kill(window->pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{window->pid()};
  // Facts read with the focus are kept 0.1 s; these must be asked.
  std::this_thread::sleep_for(150ms);
  const auto start = std::chrono::steady_clock::now();
  client.setQuestionDeadline(start + 300ms);
  int unanswered = 0;
  for (int round = 0; round < 10; ++round) {
    for (const auto attribute : {A::value, A::selectedTextRange, A::enabled, A::isEditable}) {
      if (!client.copyAttribute(element, attribute)) ++unanswered;
    }
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(unanswered, 40);
  // Forty questions at 0.2 s each would be 8 s; one bound is 0.3 s (a loaded machine adds to it).
  EXPECT_LT(waited, 1500ms);
  const auto late = std::chrono::steady_clock::now();
  EXPECT_EQ(client.copyAttribute(element, A::value), std::unexpected(R::cannotComplete));
  EXPECT_LT(std::chrono::steady_clock::now() - late, 100ms) << "past the bound nothing is asked";

  client.setQuestionDeadline(std::nullopt);
  ::kill(window->pid(), SIGCONT);
  ASSERT_EQ(client.setMessagingTimeout(client.systemWideElement(), 1.0f), R::success);
  EXPECT_TRUE(client.copyAttribute(element, A::selectedTextRange).has_value());
}

// GTK 4 (4.8) reports no "showing" below its windows and "sensitive" without "enabled": its
// fields are found and read as enabled all the same.
TEST_F(AtspiClientOnDesktop, AGtk4WindowsFieldsAreFoundAndEnabled) {
  window = std::make_unique<testing::TargetWindow>(true, testing::TargetWindow::Toolkit::gtk4);
  for (const auto& [field, role] : {std::pair{"textView", "AXTextArea"}, std::pair{"entry", "AXTextField"}}) {
    SCOPED_TRACE(field);
    const auto element = focus(field);
    EXPECT_EQ(client.copyAttribute(element, A::role), AccessibilityRead(std::string(role)));
    EXPECT_EQ(client.copyAttribute(element, A::enabled), AccessibilityRead(true));
    EXPECT_EQ(client.copyAttribute(element, A::isEditable), AccessibilityRead(true));
    EXPECT_EQ(client.processIdentifier(element), window->pid());
  }
}

// What the client read of an element holds until the next focus read and no longer: a line
// edit switched to password echo (Qt reports a new role, with no event) and then disabled.
TEST_F(AtspiClientOnDesktop, ANewFocusReadSeesRoleAndStateChangesOfTheField) {
  const auto element = focus("lineEdit");
  EXPECT_EQ(client.copyAttribute(element, A::subrole), std::unexpected(R::noValue));
  EXPECT_EQ(client.copyAttribute(element, A::enabled), AccessibilityRead(true));

  window->setPasswordEcho("lineEdit", true);
  ASSERT_EQ(client.copyAttribute(client.systemWideElement(), A::focusedUIElement), AccessibilityRead(element));
  EXPECT_EQ(client.copyAttribute(element, A::subrole), AccessibilityRead(std::string("AXSecureTextField")));

  window->setEnabled("lineEdit", false);
  (void)client.copyAttribute(client.systemWideElement(), A::focusedUIElement);
  EXPECT_EQ(client.copyAttribute(element, A::enabled), AccessibilityRead(false));
}

// A container that held the focus itself and then handed it to its field (as an editor's view
// does once built; Qt calls both focused then): the read made in between found the container,
// and the next read finds the field below it rather than keeping the container for good.
TEST_F(AtspiClientOnDesktop, AReadAfterAContainerHandedItsFocusOnFindsTheField) {
  window->addPanel();
  const auto panel = focus("panel");
  ASSERT_EQ(client.copyAttribute(panel, A::role), AccessibilityRead(std::string("AXGroup")));
  EXPECT_FALSE(client.copyAttribute(panel, A::value)) << "the container holds no text";

  window->handFocus("panel", "panelField");
  ASSERT_TRUE(window->state("panelField").focused);
  ASSERT_TRUE(window->state("panel").focused);
  std::optional<AccessibilityElement> field;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!field && std::chrono::steady_clock::now() < deadline) {
    const auto focused = client.copyAttribute(client.systemWideElement(), A::focusedUIElement);
    if (focused && client.copyAttribute(std::get<AccessibilityElement>(*focused), A::role) ==
                       AccessibilityRead(std::string("AXTextField")))
      field = std::get<AccessibilityElement>(*focused);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(field) << "the read kept the container that handed its focus on";
  EXPECT_EQ(client.copyAttribute(*field, A::value), AccessibilityRead(std::string("")));
  EXPECT_EQ(client.processIdentifier(*field), window->pid());
}

TEST_F(AtspiClientOnDesktop, EachProcessGetsItsOwnApplicationElementWhicheverWasAskedLast) {
  const auto first = focus("textEdit");
  const auto firstApplication = client.applicationElement(window->pid());
  ASSERT_EQ(topOf(first, window->pid()), firstApplication);

  // A second window of another process; its elements are read after the first's. (The first
  // field keeps its focused state in its inactive window, so the second's is asked of its
  // application.)
  auto other = std::make_unique<testing::TargetWindow>();
  std::swap(window, other);
  // The new process registers its application on the accessibility bus, and its field's focus
  // reaches the bus, some time after the window answers its own commands: asked at once, a
  // loaded machine answers with no application yet, or one without a focused element.
  AccessibilityElement secondApplication;
  std::optional<AccessibilityElement> second;
  const auto asked = std::chrono::steady_clock::now();
  const auto deadline = asked + std::chrono::seconds(15);
  int tries = 0;
  while (!second && std::chrono::steady_clock::now() < deadline) {
    ++tries;
    window->focus("lineEdit");
    secondApplication = client.applicationElement(window->pid());
    if (secondApplication && window->state("lineEdit").focused) {
      if (const auto focused = client.copyAttribute(secondApplication, A::focusedUIElement))
        if (const auto* element = std::get_if<AccessibilityElement>(&*focused)) second = *element;
    }
    if (!second) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(secondApplication);
  ASSERT_TRUE(second) << "the second window's field never had focus on the accessibility bus";
  std::printf("the second window's focused field answered after %d tries, %.0f ms\n", tries,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
  EXPECT_EQ(client.processIdentifier(*second), window->pid());
  EXPECT_EQ(topOf(*second, window->pid()), secondApplication);
  EXPECT_NE(secondApplication, firstApplication);
  EXPECT_EQ(client.applicationElement(other->pid()), firstApplication);
  EXPECT_EQ(client.applicationElement(window->pid()), secondApplication);
  EXPECT_FALSE(client.applicationElement(0));
}

TEST_F(AtspiClientOnDesktop, WhatLinuxLacksIsUnsupported) {
  const auto element = focus("textEdit");
  const auto application = client.applicationElement(window->pid());
  for (auto attribute : {A::editableAncestor, A::containsProtectedContent, A::manualAccessibility,
                         A::enhancedUserInterface}) {
    EXPECT_EQ(client.copyAttribute(element, attribute), std::unexpected(R::attributeUnsupported)) << attribute;
  }
  EXPECT_EQ(client.setAttribute(application, A::manualAccessibility, true), R::attributeUnsupported);
  EXPECT_EQ(client.setAttribute(application, A::enhancedUserInterface, true), R::attributeUnsupported);
  EXPECT_EQ(client.isAttributeSettable(element, A::selectedText).value_or(false), true);
}

TEST_F(AtspiClientOnDesktop, SelectedTextIsWrittenInUtf16UnitsAndReadBack) {
  window->setText("textEdit", "é😀 hello world");
  const auto element = focus("textEdit");
  window->select("textEdit", 10, 5);
  EXPECT_EQ(describe(client.copyAttribute(element, A::selectedTextRange)), "range 10+5");
  EXPECT_EQ(describe(client.copyAttribute(element, A::selectedText)), "\"world\"");
  EXPECT_EQ(describe(client.copyAttribute(element, A::numberOfCharacters)), "number 15.000000");

  EXPECT_EQ(client.setAttribute(element, A::selectedText, std::string("🎉é")), R::success);
  EXPECT_EQ(window->state("textEdit").text, "é😀 hello 🎉é");
  EXPECT_EQ(describe(client.copyParameterizedAttribute(element, A::stringForRange, AccessibilityRange(10, 3))),
            "\"🎉é\"");
  EXPECT_EQ(describe(client.copyAttribute(element, A::selectedTextRange)), "range 13+0");
  // Past the end there is nothing to read.
  EXPECT_EQ(describe(client.copyParameterizedAttribute(element, A::stringForRange, AccessibilityRange(10, 4))),
            "error -25212");

  EXPECT_EQ(client.setAttribute(element, A::selectedTextRange, AccessibilityRange(1, 2)), R::success);
  EXPECT_EQ(window->state("textEdit").selectionStart, 1);
  EXPECT_EQ(window->state("textEdit").selectionLength, 2);
}

// GTK 4 (4.8) refuses SetSelection in a text view and never answers AddSelection: the field
// answered, so that is a refusal, not an application that did not answer in time. A caret is
// still placed.
TEST_F(AtspiClientOnDesktop, AGtk4TextViewThatRefusesASelectionIsARefusalNotASilence) {
  window = std::make_unique<testing::TargetWindow>(true, testing::TargetWindow::Toolkit::gtk4);
  window->setText("textView", "hello world");
  const auto element = focus("textView");
  ASSERT_TRUE(element);
  ASSERT_EQ(client.setMessagingTimeout(client.systemWideElement(), 0.3f), R::success);
  EXPECT_EQ(client.setAttribute(element, A::selectedTextRange, AccessibilityRange(6, 5)), R::failure);
  EXPECT_EQ(client.setAttribute(element, A::selectedTextRange, AccessibilityRange(6, 0)), R::success);
  EXPECT_EQ(window->state("textView").selectionStart, 6);
  EXPECT_EQ(window->state("textView").selectionLength, 0);
}

TEST_F(AtspiClientOnDesktop, TrustFollowsTheAccessibilityBusStatus) {
  EXPECT_TRUE(client.isProcessTrusted());
  EXPECT_EQ(desktop->accessibilityEnabled(), true);
  desktop->stopAccessibilityBus();
  EXPECT_FALSE(client.isProcessTrusted());
}

TEST(AtspiClientWithoutDesktop, IsNotTrustedAndAnswersApiDisabled) {
  testing::DesktopSession desktop(testing::DesktopSession::Options{false});
  AtspiAccessibilityClient client;
  EXPECT_FALSE(client.isProcessTrusted());
  EXPECT_EQ(client.copyAttribute(client.systemWideElement(), A::focusedUIElement), std::unexpected(R::apiDisabled));
  EXPECT_EQ(client.setMessagingTimeout(client.systemWideElement(), 0.1f), R::success);
}

}  // namespace
}  // namespace kiv
