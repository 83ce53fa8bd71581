#include "platform/sim/SimulatedDesktop.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace attr = AccessibilityAttribute;

TEST(SimulatedDesktop, SelectedTextWriteReplacesTheSelectionInUtf16Units) {
  SimulatedDesktop desktop;
  auto app = desktop.addApplication(42, "com.example.editor");
  // "😀" is two UTF-16 units: the selection {2, 3} covers "abc".
  auto field = desktop.addTextField(app, "\U0001F600abcdef", {2, 3});

  EXPECT_EQ(desktop.copyAttribute(field, attr::selectedText), AccessibilityRead(std::string("abc")));
  EXPECT_EQ(desktop.copyAttribute(field, attr::numberOfCharacters), AccessibilityRead(8.0));
  EXPECT_EQ(desktop.setAttribute(field, attr::selectedText, std::string("\u00e9t\u00e9")), 0);
  EXPECT_EQ(desktop.text(field), "\U0001F600\u00e9t\u00e9def");
  EXPECT_EQ(desktop.selection(field), (AccessibilityRange{5, 0}));
  EXPECT_EQ(desktop.copyParameterizedAttribute(field, attr::stringForRange, AccessibilityRange{0, 2}),
            AccessibilityRead(std::string("\U0001F600")));
  EXPECT_EQ(desktop.copyParameterizedAttribute(field, attr::stringForRange, AccessibilityRange{6, 3}),
            std::unexpected(AccessibilityResult::illegalArgument));
  EXPECT_EQ(desktop.readCount(), 4);
  EXPECT_EQ(desktop.writeCount(), 1);
}

TEST(SimulatedDesktop, ScriptedFailuresAndUnsettableAttributes) {
  SimulatedDesktop desktop;
  auto app = desktop.addApplication(42);
  auto label = desktop.addElement(app, AccessibilityRole::group);
  EXPECT_EQ(desktop.setAttribute(label, attr::selectedText, std::string("x")),
            AccessibilityResult::attributeUnsupported);
  EXPECT_EQ(desktop.isAttributeSettable(label, attr::selectedText), false);
  desktop.failRead(label, attr::role, AccessibilityResult::cannotComplete);
  EXPECT_EQ(desktop.copyAttribute(label, attr::role), std::unexpected(AccessibilityResult::cannotComplete));
  desktop.clearFailure(label, attr::role);
  EXPECT_EQ(desktop.copyAttribute(label, attr::role), AccessibilityRead(std::string("AXGroup")));
  EXPECT_EQ(desktop.copyAttribute(label, attr::parent), AccessibilityRead(app));
  EXPECT_EQ(desktop.copyAttribute(app, attr::parent), std::unexpected(AccessibilityResult::noValue));
  EXPECT_EQ(desktop.processIdentifier(label), 42);
}

TEST(SimulatedDesktop, HiddenFocusAppearsAfterActivation) {
  SimulatedDesktop desktop;
  auto app = desktop.addApplication(42, "com.example.browser");
  auto window = desktop.addWindow(app);
  auto field = desktop.addTextField(window, "", {0, 0});
  desktop.focus(field);
  desktop.exposeFocusOnlyAfterActivation(app);
  EXPECT_EQ(desktop.frontmostApplication()->processIdentifier, 42);

  const AccessibilityElement sources[] = {desktop.systemWideElement(), app, window};
  for (auto source : sources) {
    EXPECT_EQ(desktop.copyAttribute(source, attr::focusedUIElement), std::unexpected(AccessibilityResult::noValue));
  }
  desktop.setAttribute(window, attr::enhancedUserInterface, true);
  for (auto source : sources) EXPECT_EQ(desktop.copyAttribute(source, attr::focusedUIElement), AccessibilityRead(field));
}

}  // namespace
}  // namespace kiv
