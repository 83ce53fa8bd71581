// Result delivery through the real insertion service over the simulated desktop: the field
// captured at the start receives the text and gives it back on exact undo, a field changed
// since the capture leaves the result ready for Insert Result, a recovered field is checked like
// any other, and an insertion finishes on every route, so it can never lock the controller.
#include "KivVeskVoice/Session/TextInsertionServiceAdapter.h"
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "platform/sim/SimulatedDesktop.h"
#include "platform/sim/SimulatedEventPostingAccess.h"
#include "platform/sim/SimulatedKeyEventPoster.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "platform/sim/SimulatedSecureEventInput.h"

#include <atomic>
#include <thread>

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;
using E = TextInsertionServiceError;
using Mode = VoiceInteractionMode;
using Peer = VoiceAppModelTestPeer;
using Response = KivVoiceInputMethodResponse;
namespace attr = AccessibilityAttribute;
namespace role = AccessibilityRole;

constexpr std::int32_t kInsertionEditorProcess = 4242;

// An editor in front whose field holds "Hello world" with "world" selected and focused.
class InsertionServiceTest : public SessionTestbed {
 protected:
  void SetUp() override {
    english = recognizers.add("en-US");
    desktop.addRunningApplication(RunningApplication{kInsertionEditorProcess, "com.example.editor"});
    desktop.setFrontmostApplication(RunningApplication{kInsertionEditorProcess, "com.example.editor"});
    desktop.focus(field);

    auto env = environment();
    env.makeInsertionService = [this] {
      TextInsertionService::InputMethodBridge bridge{[this] { return helperEnabled; },
                                                     [this] { return makeBridgeClient(); }};
      return std::make_unique<TextInsertionServiceAdapter>(TextInsertionService::Environment{
          desktop, desktop, secureInput, posting, executor, pasteboard, keyEvents, keyboard, std::move(bridge)});
    };
    forgetSettings();
    m = make(std::move(env));
    peer = std::make_unique<Peer>(*m);
    peer->microphonePermission() = VoicePermissionState::authorized;
    peer->speechPermission() = VoicePermissionState::authorized;
    peer->isUndoHotKeyRegistered() = true;
    m->setRouteGuardEnabled(false);
    m->setFidelityMode(VoiceFidelityMode::raw);
    executor.runUntilIdle();
  }

  // One push-to-talk dictation of `text`, the field captured when the key went down.
  void dictate(const std::string& text, const std::function<void()>& afterRelease = nullptr) {
    peer->beginPushToTalk(Mode::dictation);
    ASSERT_TRUE(m->sessionState().is(C::listening));
    ASSERT_TRUE(peer->pendingTarget());
    peer->endPushToTalk(Mode::dictation);
    if (afterRelease) afterRelease();
    english->latestTask()->deliverFinal(text);
    finishInsertion();
  }

  // Runs until the insertion under way has answered: virtual time moves a millisecond at a time
  // for a paste's waits, and a request to the helper is waited for on its own thread.
  void finishInsertion() {
    executor.runUntilIdle();
    int handled = 0;
    for (int step = 0; peer->isInsertionInFlight() && step < 5000; ++step) {
      if (submissionsReturned.load() > handled) {
        // The answer is the next work the executor gets.
        executor.waitForWork(std::chrono::seconds(10));
        executor.runUntilIdle();
        ++handled;
      } else if (insertionClients > handled) {
        // A client was made for this insertion: its request is on its way.
        std::this_thread::sleep_for(1ms);
      } else {
        executor.advance(1ms);
      }
    }
    EXPECT_FALSE(peer->isInsertionInFlight());
  }

  // The scripted helper answers every request with `helperAnswer`; it runs on the service's
  // submitting thread.
  std::optional<TextInsertionService::InputMethodBridge::Submit> makeBridgeClient() {
    // A capture makes one only to learn that it could; an insertion makes one to submit.
    if (peer->isInsertionInFlight()) ++insertionClients;
    return [this](const KivVoiceInputMethodInsertRequest& request, BridgeDate) {
      requests.push_back(request.finalizedText);
      ++submissionsReturned;
      return helperAnswer;
    };
  }

  SimulatedDesktop desktop;
  SimulatedSecureEventInput secureInput;
  SimulatedEventPostingAccess posting;
  SimulatedPasteboard pasteboard;
  SimulatedKeyEventPoster keyEvents{executor};
  AccessibilityElement editor = desktop.addApplication(kInsertionEditorProcess, "com.example.editor");
  AccessibilityElement window = desktop.addWindow(editor);
  AccessibilityElement field = desktop.addTextField(window, "Hello world", {6, 5});

  bool helperEnabled = false;
  Response helperAnswer = Response::accepted;
  int insertionClients = 0;
  std::atomic<int> submissionsReturned{0};
  std::vector<std::string> requests;

  std::shared_ptr<SimulatedSpeechRecognizer> english;
  std::unique_ptr<VoiceAppModel> m;
  std::unique_ptr<Peer> peer;
};

TEST_F(InsertionServiceTest, TheCapturedFieldReceivesTheTextAndExactUndoRestoresIt) {
  dictate("there");
  EXPECT_EQ(desktop.text(field), "Hello there");
  EXPECT_TRUE(m->sessionState().is(C::inserted));
  EXPECT_EQ(m->detailMessage(), "Inserted. Exact Undo is available while the target remains unchanged.");
  EXPECT_TRUE(m->canUndo());
  EXPECT_FALSE(m->resultNeedsInsertion());

  m->undoLastInsertion();
  EXPECT_EQ(desktop.text(field), "Hello world");
  EXPECT_EQ(m->detailMessage(), "The last verified insertion was undone.");
  EXPECT_FALSE(m->canUndo());
  // The record was used up, and the result is ready again: a second press says there is nothing
  // to undo, and the status still says what the first did.
  m->undoLastInsertion();
  EXPECT_EQ(m->detailMessage(), "The last verified insertion was undone.");
  EXPECT_EQ(m->overlayController().state().transcript(),
            "Nothing was inserted, so there is nothing to undo. The text is still ready.");
  EXPECT_EQ(desktop.text(field), "Hello world");
}

TEST_F(InsertionServiceTest, WithoutTheUndoKeyTheServiceKeepsNoRecord) {
  peer->isUndoHotKeyRegistered() = false;
  dictate("there");
  EXPECT_EQ(desktop.text(field), "Hello there");
  EXPECT_EQ(m->detailMessage(), "Inserted. The Exact Undo shortcut is unavailable, so no Undo record was retained.");
  EXPECT_FALSE(m->canUndo());
  m->undoLastInsertion();
  EXPECT_EQ(m->detailMessage(), E{E::NoSafeUndoAvailable{}}.errorDescription());
  EXPECT_EQ(desktop.text(field), "Hello there");
}

TEST_F(InsertionServiceTest, AFieldChangedAfterTheCaptureLeavesTheResultReadyForInsertResult) {
  const auto other = desktop.addTextField(window, "", {0, 0});
  dictate("there", [&] { desktop.focus(other); });
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_EQ(m->detailMessage(), E{E::FocusedTargetChanged{}}.errorDescription());
  EXPECT_EQ(m->overlayController().state().transcript(), "Focus the text field, then choose Insert Result in KivVoice");
  EXPECT_EQ(desktop.text(field), "Hello world");
  EXPECT_EQ(desktop.text(other), "");

  // Insert Result takes the field focused now.
  m->insertReadyText();
  finishInsertion();
  EXPECT_EQ(desktop.text(other), "there");
  EXPECT_EQ(desktop.text(field), "Hello world");
  EXPECT_TRUE(m->sessionState().is(C::inserted));
  EXPECT_FALSE(m->resultNeedsInsertion());
}

TEST_F(InsertionServiceTest, InsertResultReachesAWindowWhoseProcessNobodyCanName) {
  // Nothing to capture at the press: the result waits.
  desktop.focus(std::nullopt);
  desktop.setFrontmostApplication(std::nullopt);
  peer->beginPushToTalk(Mode::dictation);
  EXPECT_FALSE(peer->pendingTarget());
  peer->endPushToTalk(Mode::dictation);
  english->latestTask()->deliverFinal("there");
  finishInsertion();
  ASSERT_TRUE(m->resultNeedsInsertion());
  EXPECT_TRUE(keyEvents.posted().empty());

  // The user clicks an older program's window, which the desktop knows only as a window.
  RunningApplication olderProgram;
  olderProgram.window = 7;
  desktop.setFrontmostApplication(olderProgram);
  m->insertReadyText();
  finishInsertion();
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_FALSE(keyEvents.posted().empty()) << "pasted";
  EXPECT_EQ(desktop.text(field), "Hello world");
}

TEST_F(InsertionServiceTest, ARecoveredFieldIsWhateverHasFocusAndASecureOneIsRefused) {
  peer->accessibilityPermission() = VoicePermissionState::authorized;
  const auto other = desktop.addTextField(window, "", {0, 0});
  desktop.focus(other);
  peer->sessionState() = VoiceSessionState::Processing{};
  peer->finalize("recovered", VoiceFidelityMode::raw);
  finishInsertion();
  EXPECT_EQ(desktop.text(other), "recovered");
  EXPECT_TRUE(m->sessionState().is(C::inserted));

  const auto password = desktop.addTextField(window, "", {0, 0});
  desktop.setStoredAttribute(password, attr::subrole, std::string(role::secureTextFieldSubrole));
  desktop.focus(password);
  desktop.resetCounters();
  peer->sessionState() = VoiceSessionState::Processing{};
  peer->finalize("a secret", VoiceFidelityMode::raw);
  finishInsertion();
  EXPECT_TRUE(desktop.writes().empty());
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_EQ(m->detailMessage(), E{E::SecureOrProtectedField{}}.errorDescription());
}

TEST_F(InsertionServiceTest, ATargetTheServiceDidNotCaptureIsRefusedAndTheAnswerStillComesLater) {
  const VoiceTextInsertion::TargetHandle foreign = std::make_shared<const FakeInsertionTarget>("elsewhere");
  auto& service = m->insertionService();
  EXPECT_EQ(service.verifyFocusedTargetNow(foreign), std::unexpected(E{E::FocusedTargetChanged{}}));
  std::vector<std::expected<VoiceTextInsertion::InsertionResult, E>> answers;
  service.insert("text", foreign, [&](auto result) { answers.push_back(result); });
  EXPECT_TRUE(answers.empty());
  executor.runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::unexpected(E{E::FocusedTargetChanged{}}));
  EXPECT_TRUE(desktop.writes().empty());
}

TEST_F(InsertionServiceTest, AnInsertionFinishesOnEveryRoute) {
  struct Case {
    const char* name;
    bool helper;  // a browser field with the helper enabled, else a field that only takes a paste
    Response answer;
    std::size_t requests;
    bool pasted;
  };
  const Case cases[] = {
      {"helper accepts", true, Response::accepted, 1, false},
      {"helper may have inserted", true, Response::ambiguous, 1, false},
      {"helper blocked, then a paste", true, Response::blocked, 1, true},
      {"guarded paste", false, Response::accepted, 0, true},
  };
  for (const Case& c : cases) {
    helperEnabled = c.helper;
    helperAnswer = c.answer;
    requests.clear();
    insertionClients = 0;
    submissionsReturned = 0;
    // The target reads the pasteboard when V goes down.
    std::vector<std::string> pasted;
    keyEvents.onPost = [&](const KeyEventPoster::KeyEvent& event) {
      if (event.keyDown && event.virtualKeyCode != 55) pasted.push_back(pasteboard.string().value_or(""));
    };
    pasteboard.setString("user's copy");
    AccessibilityElement target;
    if (c.helper) {
      target = desktop.addTextField(desktop.addElement(window, role::webArea), "abc", {3, 0});
    } else {
      target = desktop.addTextField(window, "abc", {3, 0});
      desktop.setSettable(target, attr::selectedText, false);
    }
    desktop.focus(target);

    dictate("dictated");
    EXPECT_FALSE(peer->isInsertionInFlight()) << c.name;
    EXPECT_TRUE(m->sessionState().is(C::submittedUnconfirmed)) << c.name;
    EXPECT_FALSE(m->canUndo()) << c.name;
    EXPECT_EQ(requests.size(), c.requests) << c.name;
    EXPECT_EQ(pasted, c.pasted ? std::vector<std::string>{"dictated"} : std::vector<std::string>{}) << c.name;
    // The user's clipboard comes back once the paste is over.
    executor.advance(TextInsertionService::pasteRestoreDelay);
    EXPECT_EQ(pasteboard.string(), "user's copy") << c.name;
    // No route but the direct one can be undone: the undo key says so and leaves the field.
    const std::string before = desktop.text(target);
    m->undoLastInsertion();
    EXPECT_EQ(m->detailMessage(), "The last insertion can no longer be undone safely.") << c.name;
    EXPECT_EQ(desktop.text(target), before) << c.name;
    EXPECT_TRUE(m->sessionState().is(C::submittedUnconfirmed)) << c.name;
    // The next session may start.
    m->cancelDictation();
  }
}

}  // namespace
}  // namespace kiv
