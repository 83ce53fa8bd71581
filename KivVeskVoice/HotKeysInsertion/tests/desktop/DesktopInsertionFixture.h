#pragma once
// The insertion service on a real desktop: a private X server, session bus and accessibility
// bus, the Qt target window as a program of its own, and the service over the AT-SPI client,
// the X11 workspace, XTest, the keyboard-grab probe and the clipboard through Qt. The main
// executor is driven in real time together with Qt's events, so the paste's waits and the
// clipboard's owner run as they do in the application.
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"
#include "common/ManualExecutor.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/GMainContextThread.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11SecureEventInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/qt/QtClipboardPasteboard.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

namespace kiv::testing {

class DesktopInsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
  }

  // The Qt target window: exposing its tree, hiding it (as a program started before
  // accessibility was turned on would), or none (the test brings its own windows).
  enum class Target { exposingTree, hidingTree, none };

  // Servers, then the window, then this process's own services.
  void startDesktop(bool accessibilityBus = true, bool windowExposesTree = true) {
    startDesktop(DesktopSession::Options{accessibilityBus}, windowExposesTree ? Target::exposingTree : Target::hidingTree);
  }
  void startDesktop(const DesktopSession::Options& options, Target target) {
    desktop = std::make_unique<DesktopSession>(options);
    connection = std::make_shared<X11DesktopConnection>();
    workspace = std::make_unique<X11Workspace>(connection, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier);
    accessibility = std::make_unique<AtspiAccessibilityClient>([this]() -> std::optional<std::int32_t> {
      auto front = workspace->frontmostApplication();
      if (!front) return std::nullopt;
      return front->processIdentifier;
    });
    if (target == Target::hidingTree) window = std::make_unique<TargetWindow>(false);
    if (options.accessibilityBus) {
      ASSERT_TRUE(accessibility->requestTrust());
    }
    if (target == Target::exposingTree) window = std::make_unique<TargetWindow>(true);

    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QGuiApplication>(argc, argv);
    if (window) window->whileWaiting([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
    pasteboard = std::make_unique<QtClipboardPasteboard>();
    selection = std::make_unique<QtClipboardPasteboard>(QtClipboardPasteboard::Selection::primary);
    secureInput = std::make_unique<X11SecureEventInput>(connection);
    posting = std::make_unique<X11EventPostingAccess>(connection);
    keyEvents = std::make_unique<X11KeyEventPoster>(connection);
    layout = XkbKeyboardLayout::connect();
    // As in the application, the paste's save waits on the clipboard's owner there.
    clipboardReads = std::make_unique<GMainContextThread>("kiv-clipboard");
    TextInsertionService::Environment environment{
        *accessibility, *workspace, *secureInput, *posting, executor, *pasteboard, *keyEvents, *layout, {}, nullptr,
        selection.get()};
    environment.clipboardReads = clipboardReads.get();
    service = std::make_unique<TextInsertionService>(std::move(environment));
  }

  void TearDown() override {
    service.reset();
    clipboardReads.reset();
    keyEvents.reset();
    posting.reset();
    secureInput.reset();
    pasteboard.reset();
    selection.reset();
    application.reset();
    layout.reset();
    window.reset();
    accessibility.reset();
    workspace.reset();
    connection.reset();
    desktop.reset();
  }

  // Qt's events and the executor in real time, until `done` holds or `limit` passes.
  template <class Pred>
  bool runUntil(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
    auto last = std::chrono::steady_clock::now();
    const auto deadline = last + limit;
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const auto now = std::chrono::steady_clock::now();
      executor.advance(now - last);
      last = now;
      if (done()) return true;
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void runFor(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
  }

  // Focuses a field of the window and waits until the desktop reports it focused.
  void focusField(const std::string& field) {
    window->focus(field);
    ASSERT_TRUE(runUntil([&] {
      auto focused = accessibility->copyAttribute(accessibility->systemWideElement(), AccessibilityAttribute::focusedUIElement);
      if (!focused) return false;
      return window->state(field).focused &&
             accessibility->processIdentifier(std::get<AccessibilityElement>(*focused)) == window->pid();
    })) << field << " never had focus";
  }

  std::expected<InsertionResult, Error> insert(const std::string& text, const Snapshot& snapshot) {
    std::optional<std::expected<InsertionResult, Error>> result;
    service->insert(text, snapshot, [&](auto outcome) { result = std::move(outcome); });
    if (!runUntil([&] { return result.has_value(); })) return std::unexpected(Error::AccessibilityOperationFailed{"no completion", 0});
    return *result;
  }

  ManualExecutor executor;
  std::unique_ptr<DesktopSession> desktop;
  std::shared_ptr<X11DesktopConnection> connection;
  std::unique_ptr<X11Workspace> workspace;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  std::unique_ptr<TargetWindow> window;
  std::unique_ptr<QGuiApplication> application;
  std::unique_ptr<QtClipboardPasteboard> pasteboard;
  std::unique_ptr<QtClipboardPasteboard> selection;
  std::unique_ptr<X11SecureEventInput> secureInput;
  std::unique_ptr<X11EventPostingAccess> posting;
  std::unique_ptr<X11KeyEventPoster> keyEvents;
  std::unique_ptr<XkbKeyboardLayout> layout;
  std::unique_ptr<GMainContextThread> clipboardReads;
  std::unique_ptr<TextInsertionService> service;
};

}  // namespace kiv::testing
