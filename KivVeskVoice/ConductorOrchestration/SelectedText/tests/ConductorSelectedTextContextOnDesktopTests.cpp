// The selected-text service against a real Qt window on a private X server with the
// accessibility bus, over the AT-SPI client and the X11 workspace: both kinds of Qt text
// field, a selection changed or a focus moved before the consume, a password field, and the
// accessibility bus going away. The operation budget is tested on the simulated desktop; here
// its clock stands still, so a loaded machine cannot make these tests fail.
#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextService.h"

#include "common/ManualExecutor.h"
#include "KivVeskVoice/ConductorOrchestration/SelectedText/tests/SelectedTextErrorNames.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11Workspace.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kiv::testing {
namespace {

using Error = ConductorSelectedTextContextError;

// "é" and an emoji before the selection, so that any mix-up of units moves the range.
const std::string fieldText = "é😀 hello world";
constexpr int wordStart = 10;  // UTF-16 units before "world"
constexpr int wordLength = 5;


class SelectedTextOnDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
  }

  void startDesktop(bool accessibilityBus = true) {
    desktop = std::make_unique<DesktopSession>(DesktopSession::Options{accessibilityBus});
    connection = std::make_shared<X11DesktopConnection>();
    workspace = std::make_unique<X11Workspace>(connection, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier);
    accessibility = std::make_unique<AtspiAccessibilityClient>([this]() -> std::optional<std::int32_t> {
      auto front = workspace->frontmostApplication();
      if (!front) return std::nullopt;
      return front->processIdentifier;
    });
    if (accessibilityBus) {
      ASSERT_TRUE(accessibility->requestTrust());
    }
    window = std::make_unique<TargetWindow>(true);
    service = std::make_unique<ConductorSelectedTextContextService>(*accessibility, *workspace, executor);
  }

  void TearDown() override {
    service.reset();
    window.reset();
    accessibility.reset();
    workspace.reset();
    connection.reset();
    desktop.reset();
  }

  // Focuses a field of the window and waits until the desktop reports it focused.
  void focusField(const std::string& field) {
    window->focus(field);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      auto focused = accessibility->copyAttribute(accessibility->systemWideElement(), AccessibilityAttribute::focusedUIElement);
      if (focused && window->state(field).focused &&
          accessibility->processIdentifier(std::get<AccessibilityElement>(*focused)) == window->pid()) {
        return;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << field << " never had focus";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void selectWordIn(const std::string& field) {
    window->setText(field, fieldText);
    focusField(field);
    window->select(field, wordStart, wordLength);
  }

  std::string capture() {
    auto result = service->captureFocusedSelectionTarget();
    return result ? "ok" : describe(result.error());
  }
  std::string consume() {
    auto result = service->consumeSelectedText();
    return result ? "text " + *result : describe(result.error());
  }

  ManualExecutor executor;
  std::unique_ptr<DesktopSession> desktop;
  std::shared_ptr<X11DesktopConnection> connection;
  std::unique_ptr<X11Workspace> workspace;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  std::unique_ptr<TargetWindow> window;
  std::unique_ptr<ConductorSelectedTextContextService> service;
};

class SelectedTextOfQtFields : public SelectedTextOnDesktopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SelectedTextOfQtFields, TheCapturedSelectionIsReadOnceAndTheFieldIsLeftAlone) {
  startDesktop();
  selectWordIn(GetParam());
  ASSERT_EQ(capture(), "ok");
  EXPECT_EQ(consume(), "text world");
  EXPECT_EQ(consume(), "noSelection");

  auto state = window->state(GetParam());
  EXPECT_EQ(state.text, fieldText);
  EXPECT_EQ(state.selectionStart, wordStart);
  EXPECT_EQ(state.selectionLength, wordLength);
}

INSTANTIATE_TEST_SUITE_P(QtFields, SelectedTextOfQtFields, ::testing::Values("textEdit", "lineEdit"),
                         [](const auto& info) { return std::string(info.param); });

// The focus move also holds the AT-SPI client to reading focus states live: a state cached by
// libatspi kept the text edit focused after the line edit had taken the focus.
TEST_F(SelectedTextOnDesktopTest, ASelectionChangedOrAFocusMovedBeforeTheConsumeIsRefused) {
  startDesktop();
  selectWordIn("textEdit");
  ASSERT_EQ(capture(), "ok");
  window->select("textEdit", 4, wordLength);
  EXPECT_EQ(consume(), "targetChanged");

  ASSERT_EQ(capture(), "ok");
  window->select("textEdit", wordStart, wordLength - 1);
  EXPECT_EQ(consume(), "targetChanged");

  window->select("textEdit", wordStart, wordLength);
  ASSERT_EQ(capture(), "ok");
  window->setText("lineEdit", fieldText);
  focusField("lineEdit");
  window->select("lineEdit", wordStart, wordLength);
  EXPECT_EQ(consume(), "targetChanged");
}

TEST_F(SelectedTextOnDesktopTest, APasswordFieldIsRefusedAsProtected) {
  startDesktop();
  window->setText("password", "hunter2");
  focusField("password");
  window->select("password", 0, 7);
  EXPECT_EQ(capture(), "protectedContent");
  EXPECT_EQ(consume(), "noSelection");
}

TEST_F(SelectedTextOnDesktopTest, WithoutTheAccessibilityBusPermissionIsRequired) {
  startDesktop(false);
  EXPECT_EQ(capture(), "permissionRequired");
}

TEST_F(SelectedTextOnDesktopTest, WhenTheAccessibilityBusGoesAwayThePendingCaptureIsRefusedAndSpent) {
  startDesktop();
  selectWordIn("lineEdit");
  ASSERT_EQ(capture(), "ok");
  desktop->stopAccessibilityBus();
  EXPECT_EQ(consume(), "permissionRequired");
  EXPECT_EQ(capture(), "permissionRequired");
  EXPECT_EQ(consume(), "noSelection");
}

}  // namespace
}  // namespace kiv::testing
