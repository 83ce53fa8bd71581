#include "KivVeskVoice/HotKeysInsertion/AccessibilityFocusedElementResolver.h"

#include "common/tests/LogRecorder.h"
#include "platform/sim/SimulatedDesktop.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Resolver = AccessibilityFocusedElementResolver;
using Error = Resolver::ResolutionError;
namespace attr = AccessibilityAttribute;

constexpr std::int32_t browserProcess = 4242;

class ResolverTest : public ::testing::Test {
 protected:
  std::expected<AccessibilityElement, Error> resolve() {
    return Resolver::resolve(Resolver::Dependencies::live(desktop, desktop));
  }
  bool wroteTo(AccessibilityElement element, std::string_view attribute) const {
    for (const auto& write : desktop.writes()) {
      if (write.element == element && write.attribute == attribute) return true;
    }
    return false;
  }

  SimulatedDesktop desktop;
  testing::LogRecorder log;
  AccessibilityElement browser = desktop.addApplication(browserProcess, "com.example.browser");
};

TEST_F(ResolverTest, NativeFieldAnswersAtOnceWithoutWrites) {
  auto window = desktop.addWindow(browser);
  auto field = desktop.addTextField(window, "hello", {5, 0});
  desktop.focus(field);

  EXPECT_EQ(resolve(), field);
  EXPECT_EQ(desktop.writeCount(), 0);
  EXPECT_FLOAT_EQ(desktop.messagingTimeout(desktop.systemWideElement()), 0.2f);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(ResolverTest, ApplicationThatAnswersOnlyAfterActivation) {
  auto window = desktop.addWindow(browser);
  auto field = desktop.addTextField(window, "", {0, 0});
  desktop.focus(field);
  desktop.exposeFocusOnlyAfterActivation(browser);
  desktop.failWrite(browser, attr::manualAccessibility, AccessibilityResult::attributeUnsupported);

  EXPECT_EQ(resolve(), field);
  EXPECT_TRUE(wroteTo(browser, attr::manualAccessibility));
  // The window was found, so it takes the enhanced-interface write and the shorter time-out.
  EXPECT_TRUE(wroteTo(window, attr::enhancedUserInterface));
  EXPECT_FALSE(wroteTo(browser, attr::enhancedUserInterface));
  EXPECT_FLOAT_EQ(desktop.messagingTimeout(browser), 0.2f);
  EXPECT_FLOAT_EQ(desktop.messagingTimeout(window), 0.2f);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0],
            (LogRecord{LogLevel::info, "AccessibilityFocus",
                       "Recovered focused element after web Accessibility activation manual_code=-25205 "
                       "enhanced_code=0"}));
}

TEST_F(ResolverTest, ApplicationWithoutWindowsTakesTheEnhancedWriteItself) {
  auto field = desktop.addTextField(browser, "", {0, 0});
  desktop.focus(field);
  desktop.exposeFocusOnlyAfterActivation(browser);

  EXPECT_EQ(resolve(), field);
  EXPECT_TRUE(wroteTo(browser, attr::enhancedUserInterface));
}

TEST_F(ResolverTest, MainWindowServesWhenNoWindowHasFocus) {
  auto window = desktop.addWindow(browser);
  desktop.removeStoredAttribute(browser, attr::focusedWindow);
  auto field = desktop.addTextField(window, "", {0, 0});
  desktop.focus(field);
  desktop.exposeFocusOnlyAfterActivation(browser);

  EXPECT_EQ(resolve(), field);
  EXPECT_TRUE(wroteTo(window, attr::enhancedUserInterface));
}

TEST_F(ResolverTest, ActivationThatExposesNothingIsNoFocusedElement) {
  desktop.setFrontmostApplication(RunningApplication{browserProcess, "com.example.browser"});
  desktop.failWrite(browser, attr::enhancedUserInterface, AccessibilityResult::cannotComplete);

  EXPECT_EQ(resolve(), std::unexpected(Error{Error::NoFocusedElement{}}));
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0],
            (LogRecord{LogLevel::notice, "AccessibilityFocus",
                       "Web Accessibility activation did not expose a focused element manual_code=0 "
                       "enhanced_code=-25204"}));
}

TEST_F(ResolverTest, NoUsableFrontmostApplicationWritesNothing) {
  struct Case {
    const char* name;
    std::optional<RunningApplication> frontmost;
  };
  const Case cases[] = {
      {"no frontmost application", std::nullopt},
      {"this application in front", RunningApplication{desktop.currentProcessIdentifier(), "com.kivvoice.app"}},
      {"process number zero", RunningApplication{0, std::nullopt}},
  };
  for (const Case& c : cases) {
    desktop.setFrontmostApplication(c.frontmost);
    desktop.resetCounters();
    EXPECT_EQ(resolve(), std::unexpected(Error{Error::NoFocusedElement{}})) << c.name;
    EXPECT_EQ(desktop.writeCount(), 0) << c.name;
  }
}

TEST_F(ResolverTest, UnrecoverableFirstReadFailsWithoutActivation) {
  struct Case {
    const char* name;
    std::function<void(SimulatedDesktop&, AccessibilityElement)> script;
    std::int32_t code;
  };
  const Case cases[] = {
      {"failure code",
       [](SimulatedDesktop& d, AccessibilityElement sw) { d.failRead(sw, attr::focusedUIElement, -25200); }, -25200},
      {"api disabled",
       [](SimulatedDesktop& d, AccessibilityElement sw) { d.failRead(sw, attr::focusedUIElement, -25211); }, -25211},
      {"value that is not an element",
       [](SimulatedDesktop& d, AccessibilityElement sw) {
         d.setStoredAttribute(sw, attr::focusedUIElement, std::string("text"));
       },
       AccessibilityResult::illegalArgument},
  };
  for (const Case& c : cases) {
    SimulatedDesktop desktop;
    auto app = desktop.addApplication(browserProcess);
    desktop.focus(desktop.addTextField(app, "", {0, 0}));
    desktop.focus(std::nullopt);
    c.script(desktop, desktop.systemWideElement());
    EXPECT_EQ(Resolver::resolve(Resolver::Dependencies::live(desktop, desktop)),
              std::unexpected(Error{Error::OperationFailed{c.code}}))
        << c.name;
    EXPECT_EQ(desktop.writeCount(), 0) << c.name;
  }
}

TEST_F(ResolverTest, RecoverableCodesLeadToActivation) {
  for (std::int32_t code : {AccessibilityResult::noValue, AccessibilityResult::attributeUnsupported,
                            AccessibilityResult::cannotComplete}) {
    SimulatedDesktop desktop;
    auto app = desktop.addApplication(browserProcess);
    auto field = desktop.addTextField(app, "", {0, 0});
    desktop.focus(field);
    desktop.failRead(desktop.systemWideElement(), attr::focusedUIElement, code);
    EXPECT_EQ(Resolver::resolve(Resolver::Dependencies::live(desktop, desktop)), field) << code;
    EXPECT_EQ(desktop.writeCount(), 2) << code;
  }
}

TEST(AccessibilityFocusedElementResolver, UsesTheSecondSystemWideReadWhenTheApplicationPathsFail) {
  const AccessibilityElement systemWide(1), application(2), window(3), focused(9);
  int systemWideReads = 0;
  std::vector<std::pair<AccessibilityElement, std::string>> reads;
  Resolver::Dependencies d;
  d.makeSystemWideElement = [&] { return systemWide; };
  d.makeApplicationElement = [&](std::int32_t) { return application; };
  d.frontmostProcessIdentifier = [] { return std::optional<std::int32_t>(77); };
  d.currentProcessIdentifier = [] { return 5; };
  d.readElement = [&](const AccessibilityElement& element, std::string_view attribute) -> Resolver::ElementRead {
    reads.emplace_back(element, std::string(attribute));
    if (element == application && attribute == attr::focusedWindow) return {Resolver::ElementRead::Element{window}};
    if (element == systemWide) {
      if (++systemWideReads == 2) return {Resolver::ElementRead::Element{focused}};
      return {Resolver::ElementRead::Unavailable{AccessibilityResult::noValue}};
    }
    // Failures after activation are only reasons to try the next path.
    if (element == window) return {Resolver::ElementRead::InvalidType{}};
    return {Resolver::ElementRead::Unavailable{AccessibilityResult::failure}};
  };
  d.setBoolean = [](const AccessibilityElement&, std::string_view, bool) { return 0; };
  d.configureTimeout = [](const AccessibilityElement&, float) {};

  testing::LogRecorder log;
  EXPECT_EQ(Resolver::resolve(d), focused);
  // The application, the window and the system-wide element are asked in that order.
  const std::vector<std::pair<AccessibilityElement, std::string>> expected{
      {systemWide, "AXFocusedUIElement"}, {application, "AXFocusedWindow"}, {application, "AXFocusedUIElement"},
      {window, "AXFocusedUIElement"},     {systemWide, "AXFocusedUIElement"}};
  EXPECT_EQ(reads, expected);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, LogLevel::info);
}

}  // namespace
}  // namespace kiv
