#pragma once
// One simulated desktop for the insertion service's tests: an editor application in front
// whose text field holds "Hello world" with "world" selected and focused.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"

#include "common/ManualExecutor.h"
#include "common/Overloaded.h"
#include "platform/sim/SimulatedDesktop.h"
#include "platform/sim/SimulatedEventPostingAccess.h"
#include "platform/sim/SimulatedKeyEventPoster.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "platform/sim/SimulatedSecureEventInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing {

inline constexpr std::int32_t editorProcess = 4242;
inline constexpr std::int32_t viewerProcess = 5151;
inline constexpr std::int32_t ownProcess = 100;

// The frontmost application as a desktop gives it when no process can be named for its window.
inline RunningApplication windowWithoutProcess(std::uint64_t window) {
  RunningApplication application;
  application.window = window;
  return application;
}

using Error = TextInsertionServiceError;
using Snapshot = TextInsertionService::FocusedTargetSnapshot;
using Strategy = TextInsertionService::TextInsertionStrategy;
using InsertionResult = TextInsertionService::InsertionResult;
using Request = KivVoiceInputMethodInsertRequest;
using Response = KivVoiceInputMethodResponse;

// One word per outcome, so that tables compare plain strings.
inline std::string describe(const Error& error) {
  using E = Error;
  return std::visit(Overloaded{
                        [](const E::AccessibilityOperationFailed& e) { return e.operation + " " + std::to_string(e.code); },
                        [](const E::AccessibilityPermissionRequired&) { return std::string("permissionRequired"); },
                        [](const E::NoFocusedElement&) { return std::string("noFocusedElement"); },
                        [](const E::FocusedTargetChanged&) { return std::string("changed"); },
                        [](const E::SecureOrProtectedField&) { return std::string("secure"); },
                        [](const E::SecurityStatusUnavailable&) { return std::string("unverifiable"); },
                        [](const E::SelectedTextInsertionUnsupported&) { return std::string("unsupported"); },
                        [](const E::InvalidText&) { return std::string("invalidText"); },
                        [](const E::TextTooLarge&) { return std::string("textTooLarge"); },
                        [](const E::ClipboardWriteFailed&) { return std::string("clipboardWriteFailed"); },
                        [](const E::ClipboardSaveFailed&) { return std::string("clipboardSaveFailed"); },
                        [](const E::NoSafeUndoAvailable&) { return std::string("noSafeUndo"); },
                        [](const E::PasteKeystrokeNotGranted&) { return std::string("pasteNotGranted"); },
                        [](const E::PasteTakenTwice&) { return std::string("pasteTakenTwice"); },
                        [](const E::InputMethodHelperNotEnabled&) { return std::string("helperNotEnabled"); },
                    },
                    error.value);
}

inline std::string describe(const std::expected<void, Error>& result) {
  return result ? "ok" : describe(result.error());
}

inline std::string describe(const std::expected<InsertionResult, Error>& result) {
  if (!result) return describe(result.error());
  return std::string("(") + (result->deliveryVerified ? "true" : "false") + ", " +
         (result->exactUndoAvailable ? "true" : "false") + ")";
}

inline std::string describe(Strategy strategy) {
  switch (strategy) {
    case Strategy::accessibilitySelectedText: return "direct";
    case Strategy::authenticatedInputMethod: return "inputMethod";
    case Strategy::compatibilityPaste: return "paste";
    case Strategy::frontmostApplicationPaste: return "frontmostPaste";
  }
  return "?";
}

inline std::string describe(const std::expected<Snapshot, Error>& result) {
  return result ? describe(result->strategy) : describe(result.error());
}

// The simulated services an insertion service runs on.
struct SimulatedInsertionPlatform {
  TextInsertionService::Environment environment(TextInsertionService::InputMethodBridge bridge = {},
                                                const InProcessTextTargets* inProcessTargets = nullptr) {
    return {desktop,   desktop,        secureInput,       posting, executor, pasteboard, keyEvents, keyboardLayout,
            std::move(bridge), inProcessTargets, &selection};
  }

  SimulatedDesktop desktop;
  SimulatedSecureEventInput secureInput;
  SimulatedEventPostingAccess posting;
  ManualExecutor executor;
  SimulatedPasteboard pasteboard;
  // The PRIMARY selection, which xterm-like terminals paste.
  SimulatedPasteboard selection;
  SimulatedKeyEventPoster keyEvents{executor};
  SimulatedKeyboardLayout keyboardLayout;
};

class TextInsertionServiceTest : public ::testing::Test, protected SimulatedInsertionPlatform {
 protected:
  TextInsertionServiceTest() { desktop.focus(field); }

  // Runs one insert to its completion, which must come from the executor, exactly once. The
  // virtual clock moves a millisecond at a time, so a paste's waits pass but its restoration,
  // 1.2 s after the keys, is still pending when this returns; the answer of a submission to the
  // scripted helper is waited for in real time.
  std::expected<InsertionResult, Error> insert(const std::string& text, const Snapshot& snapshot) {
    std::optional<std::expected<InsertionResult, Error>> outcome;
    int completions = 0;
    const int madeBefore = clientsMade;
    const int returnedBefore = submissionsReturned.load();
    service.insert(text, snapshot, [&](std::expected<InsertionResult, Error> result) {
      outcome = std::move(result);
      ++completions;
    });
    EXPECT_EQ(completions, 0) << "completed inside insert";
    executor.runUntilIdle();
    int handled = 0;
    for (int step = 0; !outcome && step < 5000; ++step) {
      if (clientsMade - madeBefore > handled) {
        // A client was made and the target passed its checks: the request is on its way.
        // Only awaitAnswer runs the executor meanwhile, so the answer is handled there.
        if (submissionsReturned.load() - returnedBefore > handled) {
          awaitAnswer();
          ++handled;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      } else {
        executor.advance(std::chrono::milliseconds(1));
      }
    }
    EXPECT_EQ(completions, 1);
    if (!outcome) return std::unexpected(Error{Error::InvalidText{}});
    return *outcome;
  }

  // Once the scripted helper has returned its answer, the service's handling of it is the next
  // work the executor gets.
  void awaitAnswer() {
    executor.waitForWork(std::chrono::seconds(10));
    executor.runUntilIdle();
  }

  Snapshot capture() {
    auto snapshot = service.captureFocusedTarget();
    EXPECT_TRUE(snapshot) << describe(snapshot.error());
    return snapshot.value_or(Snapshot{});
  }

  // A field that is editable but whose selected text cannot be set: the paste route's kind.
  AccessibilityElement addPasteOnlyField(AccessibilityElement parent, std::string_view text,
                                         AccessibilityRange selection) {
    auto pasteOnly = desktop.addTextField(parent, text, selection);
    desktop.setSettable(pasteOnly, AccessibilityAttribute::selectedText, false);
    return pasteOnly;
  }

  // A fresh "Hello world" field with "world" selected takes the place of `field` and the focus;
  // each case of a table starts from one.
  AccessibilityElement focusFreshField() {
    desktop.onCall = nullptr;
    field = desktop.addTextField(window, "Hello world", {6, 5});
    desktop.focus(field);
    return field;
  }

  // The editor as the workspace knows it, in front and among the running applications.
  void setEditorBundleIdentifier(std::optional<std::string> identifier) {
    desktop.addRunningApplication(RunningApplication{editorProcess, identifier});
    desktop.setFrontmostApplication(RunningApplication{editorProcess, std::move(identifier)});
  }

  // The scripted helper: counts the clients made, and answers every request with
  // `helperAnswer`, recording it with the time it was submitted at and the thread it ran on.
  std::optional<TextInsertionService::InputMethodBridge::Submit> makeBridgeClient() {
    ++bridgeClientChecks;
    if (!bridgeClientCanBeMade) return std::nullopt;
    ++clientsMade;
    return [this](const Request& request, BridgeDate now) {
      submitted.push_back({request, now, std::this_thread::get_id()});
      if (beforeAnswer) beforeAnswer();
      ++submissionsReturned;
      return helperAnswer;
    };
  }

  struct Submission {
    Request request;
    BridgeDate now;
    std::thread::id thread;
  };

  bool helperEnabled = false;
  bool bridgeClientCanBeMade = true;
  int bridgeClientChecks = 0;
  Response helperAnswer = Response::accepted;
  // Runs on the submitting thread before the answer is given.
  std::function<void()> beforeAnswer;
  BridgeDate bridgeNow = bridgeDateFromMilliseconds(1.7e12);
  std::vector<Submission> submitted;
  int clientsMade = 0;
  std::atomic<int> submissionsReturned{0};

  AccessibilityElement editor = desktop.addApplication(editorProcess, "com.example.editor");
  AccessibilityElement window = desktop.addWindow(editor);
  AccessibilityElement field = desktop.addTextField(window, "Hello world", {6, 5});

  // Empty unless a test registers a field of this application.
  InProcessTextTargets inProcessTargets;

  // Whether the user could enable the helper (the settings offer it).
  bool helperCanBeSetUp = false;

  TextInsertionService::InputMethodBridge bridge() {
    TextInsertionService::InputMethodBridge made{
        [this] { return helperEnabled; }, [this] { return makeBridgeClient(); }, [this] { return bridgeNow; }};
    made.helperCanBeSetUp = [this] { return helperCanBeSetUp; };
    return made;
  }

  TextInsertionService service{environment(bridge(), &inProcessTargets)};
};

}  // namespace kiv::testing
