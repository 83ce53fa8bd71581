// The insertion service on a thread of its own, as the program runs it, against real target
// windows on a private desktop: the text goes in and comes out again with every answer on the
// main executor, and a target application that stops answering (SIGSTOP) holds only that
// thread: the main thread keeps running its work every 10 ms throughout. The main thread's own
// questions (the permission check, a spoken command's selected text) go to the same thread.
#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextOnThread.h"
#include "KivVeskVoice/Session/TextInsertionServiceAdapter.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/MainThreadCalls.h"
#include "common/ManualExecutor.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/MainThreadServices.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/GMainContextThread.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11SecureEventInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/MainThreadProbe.h"
#include "testsupport/TargetWindow.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using E = TextInsertionServiceError;
using Toolkit = testing::TargetWindow::Toolkit;

class InsertionThreadOnDesktop : public ::testing::TestWithParam<Toolkit> {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    desktop = std::make_unique<testing::DesktopSession>();
    thread = std::make_unique<GMainContextThread>("kiv-insertion");
    ASSERT_TRUE(AtspiAccessibilityClient::dispatchOn(thread->context()));
    calls = std::make_unique<MainThreadCalls>(main);
    // What the insertion thread uses is made for it, as in the program.
    connection = std::make_shared<X11DesktopConnection>();
    workspace = std::make_shared<X11Workspace>(connection, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier);
    accessibility = std::make_unique<AtspiAccessibilityClient>(
        [workspace = workspace]() -> std::optional<std::int32_t> { return workspace->frontmostProcessIdentifier(); });
    // Asked on the insertion thread, as the program's permission request is.
    ASSERT_EQ(askOnThread([](AccessibilityClient& client) { return client.requestTrust(); }), true);
    window = std::make_unique<testing::TargetWindow>(true, GetParam());
    secureInput = std::make_unique<X11SecureEventInput>(connection);
    posting = std::make_unique<X11EventPostingAccess>(connection);
    keyEvents = std::make_unique<X11KeyEventPoster>(connection);
    clipboard = std::make_unique<MainThreadPasteboard>(pasteboard, *calls);
    layout = std::make_unique<MainThreadKeyboardLayout>(keyboard, *calls);
    insertion = std::make_unique<TextInsertionServiceAdapter>(
        TextInsertionService::Environment{*accessibility, *workspace, *secureInput, *posting, *thread, *clipboard,
                                          *keyEvents, *layout, {}, nullptr, nullptr},
        main, TextInsertionServiceAdapter::Worker{*thread, *calls});
  }

  void TearDown() override {
    // A stopped program could not end.
    if (window) ::kill(window->pid(), SIGCONT);
    insertion.reset();
    calls.reset();
    selectedText.reset();
    thread.reset();
    accessibility.reset();
    window.reset();
    desktop.reset();
  }

  std::string field() const { return GetParam() == Toolkit::qt ? "textEdit" : "textView"; }

  template <class Pred>
  bool runUntil(Pred done, std::chrono::milliseconds limit = 15s) {
    return testsupport::pumpUntil(main, done, limit, 5ms);
  }

  void focusField() {
    window->focus(field());
    ASSERT_TRUE(runUntil([&] { return window->state(field()).focused; })) << field() << " never had focus";
  }

  std::expected<VoiceTextInsertion::TargetHandle, E> capture() {
    std::optional<std::expected<VoiceTextInsertion::TargetHandle, E>> answer;
    insertion->captureFocusedTarget([&](auto captured) { answer = std::move(captured); });
    if (!runUntil([&] { return answer.has_value(); })) return std::unexpected(E{E::NoFocusedElement{}});
    return *answer;
  }

  // A question of the main thread, asked as the program asks its permission check: on the
  // insertion thread, the answer posted back to the main executor. None when it never came.
  std::optional<bool> askOnThread(std::function<bool(AccessibilityClient&)> question,
                                  std::chrono::milliseconds limit = 15s) {
    auto answer = std::make_shared<std::optional<bool>>();
    thread->post([this, question = std::move(question), answer] {
      const bool said = question(*accessibility);
      main.post([answer, said] { *answer = said; });
    });
    runUntil([&] { return answer->has_value(); }, limit);
    return *answer;
  }

  ManualExecutor main;
  std::unique_ptr<testing::DesktopSession> desktop;
  std::unique_ptr<GMainContextThread> thread;
  std::unique_ptr<MainThreadCalls> calls;
  std::shared_ptr<X11DesktopConnection> connection;
  std::shared_ptr<X11Workspace> workspace;
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  std::unique_ptr<testing::TargetWindow> window;
  std::unique_ptr<X11SecureEventInput> secureInput;
  std::unique_ptr<X11EventPostingAccess> posting;
  std::unique_ptr<X11KeyEventPoster> keyEvents;
  SimulatedPasteboard pasteboard;
  SimulatedKeyboardLayout keyboard;
  std::unique_ptr<MainThreadPasteboard> clipboard;
  std::unique_ptr<MainThreadKeyboardLayout> layout;
  std::unique_ptr<TextInsertionServiceAdapter> insertion;
  std::unique_ptr<ConductorSelectedTextContextOnThread> selectedText;
};

TEST_P(InsertionThreadOnDesktop, TheTextGoesInAndTheUndoTakesItOutWithEveryAnswerOnTheMainExecutor) {
  window->setText(field(), "Notes:  end");
  focusField();
  window->select(field(), 7, 0);
  auto target = capture();
  ASSERT_TRUE(target) << target.error().errorDescription();

  std::optional<std::expected<VoiceTextInsertion::InsertionResult, E>> inserted;
  insertion->insert("dictated", *target, [&](auto result) { inserted = result; });
  ASSERT_TRUE(runUntil([&] { return inserted.has_value(); }));
  ASSERT_TRUE(*inserted);
  EXPECT_TRUE((*inserted)->deliveryVerified);
  EXPECT_EQ(window->state(field()).text, "Notes: dictated end");

  std::optional<VoiceTextInsertion::Answer> undone;
  insertion->undoLastInsertion(false, [&](auto answer) { undone = answer; });
  ASSERT_TRUE(runUntil([&] { return undone.has_value(); }));
  EXPECT_TRUE(*undone);
  EXPECT_EQ(window->state(field()).text, "Notes:  end");
}

TEST_P(InsertionThreadOnDesktop, AStoppedTargetHoldsOnlyTheInsertionThread) {
  focusField();
  auto target = capture();
  ASSERT_TRUE(target);
  ASSERT_EQ(::kill(window->pid(), SIGSTOP), 0);

  // Every question the session asks of it: a new capture, the captured field's check, and the
  // undo; then the permission check the main thread asks itself.
  testing::MainThreadProbe probe(main);
  const auto asked = std::chrono::steady_clock::now();
  std::optional<std::expected<VoiceTextInsertion::TargetHandle, E>> captured;
  std::optional<VoiceTextInsertion::Answer> verified, undone;
  std::vector<long long> answeredAt;
  auto noteTime = [&] {
    answeredAt.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count());
  };
  insertion->captureFocusedTarget([&](auto answer) {
    captured = std::move(answer);
    noteTime();
  });
  insertion->verifyFocusedTarget(*target, [&](auto answer) {
    verified = answer;
    noteTime();
  });
  insertion->undoLastInsertion(false, [&](auto answer) {
    undone = answer;
    noteTime();
  });
  ASSERT_TRUE(runUntil([&] { return captured && verified && undone; }, 60s)) << answeredAt.size();
  const auto answeredAfter = std::chrono::steady_clock::now() - asked;
  std::printf("answers after %lld, %lld and %lld ms\n", answeredAt[0], answeredAt[1], answeredAt[2]);
  // Let the probe run on a little after the answers.
  runUntil([] { return false; }, 200ms);
  probe.stop();
  main.runUntilIdle();

  std::printf("stopped target: the three answers after %lld ms, main thread worst delay %.1f ms over %zu turns\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answeredAfter).count()),
              std::chrono::duration<double, std::milli>(probe.worstDelay()).count(), probe.answered());
  EXPECT_LT(probe.worstDelay(), 100ms);
  EXPECT_GT(probe.answered(), 20u);
  // The field cannot be confirmed: nothing goes into it.
  EXPECT_FALSE(*verified);
  EXPECT_FALSE(*undone);
  if (*captured) {
    // Counted as no focused element: the application in front, for the guarded paste.
    EXPECT_NE(**captured, nullptr);
  }
  EXPECT_EQ(askOnThread([](AccessibilityClient& client) { return client.isProcessTrusted(); }), true);
}

// A spoken command's selected text, read as the program reads it (the service on the insertion
// thread, its answers on the main executor): captured while the target answers, then, with
// the target stopped, consumed, captured again and the permission checked. The main thread
// keeps its turns throughout, and the read ends by its own bound.
TEST_P(InsertionThreadOnDesktop, AStoppedTargetHoldsOnlyTheInsertionThreadDuringASelectedTextRead) {
  window->setText(field(), "Notes: selected words");
  focusField();
  window->select(field(), 7, 14);
  selectedText = std::make_unique<ConductorSelectedTextContextOnThread>(
      std::make_unique<ConductorSelectedTextContextService>(*accessibility, *workspace, *thread), thread.get(), main);
  using Error = ConductorSelectedTextContextError;
  std::optional<std::expected<void, Error>> firstCapture;
  selectedText->captureFocusedSelectionTarget([&](auto answer) { firstCapture = answer; });
  ASSERT_TRUE(runUntil([&] { return firstCapture.has_value(); }));
  ASSERT_TRUE(*firstCapture) << firstCapture->error().errorDescription();
  ASSERT_EQ(::kill(window->pid(), SIGSTOP), 0);

  testing::MainThreadProbe probe(main);
  const auto asked = std::chrono::steady_clock::now();
  std::optional<std::expected<std::string, Error>> consumed;
  std::optional<std::expected<void, Error>> captured;
  selectedText->consumeSelectedText([&](auto answer) { consumed = std::move(answer); });
  selectedText->captureFocusedSelectionTarget([&](auto answer) { captured = answer; });
  // Asked before they run: the main thread went straight on.
  EXPECT_FALSE(consumed || captured);
  ASSERT_TRUE(runUntil([&] { return consumed && captured; }, 60s));
  const auto answeredAfter = std::chrono::steady_clock::now() - asked;
  const auto trusted = askOnThread([](AccessibilityClient& client) { return client.isProcessTrusted(); }, 60s);
  runUntil([] { return false; }, 200ms);
  probe.stop();
  main.runUntilIdle();

  std::printf("stopped target: the selected text's read and capture answered after %lld ms, main thread worst "
              "delay %.1f ms over %zu turns\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answeredAfter).count()),
              std::chrono::duration<double, std::milli>(probe.worstDelay()).count(), probe.answered());
  EXPECT_LT(probe.worstDelay(), 100ms);
  EXPECT_GT(probe.answered(), 20u);
  // The stopped field cannot be proven unchanged: no text leaves it.
  EXPECT_FALSE(*consumed);
  EXPECT_FALSE(*captured);
  EXPECT_EQ(trusted, true);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, InsertionThreadOnDesktop, ::testing::Values(Toolkit::qt, Toolkit::gtk3),
                         [](const auto& info) { return info.param == Toolkit::qt ? "qt" : "gtk3"; });

}  // namespace
}  // namespace kiv
