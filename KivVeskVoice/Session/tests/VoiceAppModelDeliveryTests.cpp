// The delivery of a result: finalization, the usage sample, the insertion's outcomes and overlay
// notices, Insert Result, Copy and the exact undo, over the scriptable insertion service.
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/TextUnits.h"
#include "common/tests/LogRecorder.h"

#include <gmock/gmock.h>

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;
using E = TextInsertionServiceError;
using Mode = VoiceInteractionMode;
using Peer = VoiceAppModelTestPeer;
using Result = VoiceTextInsertion::InsertionResult;
using ::testing::Contains;
using ::testing::HasSubstr;

const std::string kRecoveryTitle = "Text ready — not inserted";
const std::string kInsertResultHint = "Focus the text field, then choose Insert Result in KivVoice";
const std::string kNoFieldMessage = "No editable field is focused. Your result is still available.";

class DeliveryTest : public SessionTestbed {
 protected:
  // How long the overlay stays: its notice's time, or as long as what it shows takes to read
  // (1 s, and 1 s more for every 15 characters) when that is longer: its title and its detail.
  static Executor::Duration shownFor(Executor::Duration notice, const std::string& sentence) {
    return std::max<Executor::Duration>(notice, durationFromSeconds(1 + scalarCount(sentence) / 15.0));
  }
  Executor::Duration shownFor(Executor::Duration notice) {
    const std::string detail = VoiceOverlayViewModel::cardDetail(overlay());
    return shownFor(notice, detail.empty() ? overlay().displayTitle() : overlay().displayTitle() + " " + detail);
  }
  void SetUp() override {
    english = recognizers.add("en-US");
    screens.setMainScreen(ScreenGeometry{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 0, std::nullopt, std::nullopt});
    m = makeReady();
    peer = std::make_unique<Peer>(*m);
  }

  // A session that is processing its result with a usage identity and, unless told otherwise,
  // the field captured at its start.
  void processing(const char* target = "start field") {
    peer->sessionState() = VoiceSessionState::Processing{};
    peer->usageSessionID() = Uuid::random();
    peer->usageStartedAt() = peer->usageClockNow();
    if (target) peer->pendingTarget() = std::make_shared<const FakeInsertionTarget>(target);
  }

  // A dictation finalized with `text` and left ready, its automatic insertion failed.
  void readyResult(const std::string& text = "ready text") {
    processing();
    insertion->insertAnswer = std::unexpected(E{E::FocusedTargetChanged{}});
    peer->finalize(text, VoiceFidelityMode::clean);
    executor.runUntilIdle();
    insertion->insertAnswer = Result{true, true};
    insertion->insertions.clear();
    ASSERT_TRUE(m->sessionState().is(C::ready));
    ASSERT_TRUE(m->resultNeedsInsertion());
  }

  std::vector<std::string> lines(const std::string& category, LogLevel level) const {
    std::vector<std::string> result;
    for (const auto& record : log.records()) {
      if (record.category == category && record.level == level) result.push_back(record.message);
    }
    return result;
  }
  bool loggedLatency(const std::string& stage) const {
    for (const auto& line : lines("Latency", LogLevel::info)) {
      if (line.starts_with("stage=" + stage + " ")) return true;
    }
    return false;
  }

  const VoiceOverlayState& overlay() const { return m->overlayController().state(); }
  const OverlayPanel& panel() const { return *m->overlayController().panel(); }
  const VoiceUsageSnapshot& usage() { return m->usageMetrics().snapshot(); }

  testing::LogRecorder log;
  std::shared_ptr<SimulatedSpeechRecognizer> english;
  std::unique_ptr<VoiceAppModel> m;
  std::unique_ptr<Peer> peer;
};

// Finalization.

TEST_F(DeliveryTest, RawKeepsSurroundingWhitespaceAndTheOtherModesTrimIt) {
  struct Case {
    VoiceFidelityMode mode;
    std::string expected;
  };
  for (const Case& c : {Case{VoiceFidelityMode::raw, " hello there \n"}, Case{VoiceFidelityMode::clean, "hello there"},
                        Case{VoiceFidelityMode::polished, "hello there"}}) {
    insertion->insertions.clear();
    processing();
    peer->finalize(" hello there \n", c.mode);
    EXPECT_EQ(m->finalTranscript(), c.expected) << rawValue(c.mode);
    executor.runUntilIdle();
    ASSERT_EQ(insertion->insertions.size(), 1u);
    EXPECT_EQ(insertion->insertions[0].text, c.expected) << rawValue(c.mode);
  }
}

TEST_F(DeliveryTest, AResultOfWhitespaceOnlyFailsAndKeepsNothing) {
  processing();
  peer->pendingMessagePresentation() = VoiceMessagePresentation{VoiceMessageStyle::chat, std::nullopt};
  peer->finalize(" \n\t ", VoiceFidelityMode::raw);
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("No speech was recognized."));
  EXPECT_EQ(peer->pendingTarget(), nullptr);
  EXPECT_FALSE(peer->usageSessionID());
  EXPECT_EQ(peer->pendingMessagePresentation(), VoiceMessagePresentation{});
  executor.runUntilIdle();
  EXPECT_TRUE(insertion->insertions.empty());
  EXPECT_EQ(usage().completedDictations, 0);
}

TEST_F(DeliveryTest, ThePresentationIsAppliedOnce) {
  processing();
  const VoiceMessagePresentation presentation{VoiceMessageStyle::unchanged, std::string("\U0001F44D")};
  peer->pendingMessagePresentation() = presentation;
  peer->finalize("sounds good ", VoiceFidelityMode::clean);
  EXPECT_EQ(m->finalTranscript(), "sounds good\U0001F44D");
  EXPECT_EQ(peer->pendingMessagePresentation(), VoiceMessagePresentation{});
  // The emoji alone is a result too.
  processing();
  peer->pendingMessagePresentation() = presentation;
  peer->finalize("", VoiceFidelityMode::raw);
  EXPECT_EQ(m->finalTranscript(), "\U0001F44D");
  // The next finalization finds no presentation left.
  processing();
  peer->finalize("sounds good", VoiceFidelityMode::clean);
  EXPECT_EQ(m->finalTranscript(), "sounds good");
}

TEST_F(DeliveryTest, TheFieldCapturedAtTheStartElseTheFieldFocusedNowReceivesTheText) {
  // Each insertion fails, so its operation label shows in the log.
  struct Case {
    const char* startTarget;
    int captures;
    std::string target;
    std::string logLine;
  };
  const Case cases[] = {
      {"start field", 0, "start field", "Automatic insertion failed reason=focused_target_changed"},
      // Whatever has focus now, which may not be the field focused when the user began.
      {nullptr, 1, "focused now", "Automatic recovered-target insertion failed reason=focused_target_changed"},
  };
  peer->accessibilityPermission() = VoicePermissionState::authorized;
  insertion->nextCapture = std::string("focused now");
  insertion->insertAnswer = std::unexpected(E{E::FocusedTargetChanged{}});
  for (const Case& c : cases) {
    insertion->captures = 0;
    insertion->insertions.clear();
    processing(c.startTarget);
    peer->finalize("hello", VoiceFidelityMode::clean);
    EXPECT_EQ(peer->pendingTarget(), nullptr) << c.target;
    EXPECT_EQ(insertion->captures, c.captures) << c.target;
    executor.runUntilIdle();
    ASSERT_EQ(insertion->insertions.size(), 1u) << c.target;
    EXPECT_EQ(insertion->insertions[0].target, c.target);
    EXPECT_THAT(lines("TextInsertion", LogLevel::error), Contains(c.logLine));
  }
}

TEST_F(DeliveryTest, WithNoFieldAtAllTheResultStaysReadyWithTheReason) {
  struct Case {
    const char* name;
    VoicePermissionState accessibility;
    std::expected<std::string, E> capture;
    int captures;
    std::string detail;
  };
  const Case cases[] = {
      {"nothing focused", VoicePermissionState::authorized, std::unexpected(E{E::NoFocusedElement{}}), 1,
       E{E::NoFocusedElement{}}.errorDescription()},
      {"accessibility off", VoicePermissionState::denied, std::string("never asked"), 0,
       "Accessibility is off. Use Copy, or grant permission for direct insertion."},
      {"accessibility not asked yet", VoicePermissionState::notDetermined, std::string("never asked"), 0,
       "Accessibility is off. Use Copy, or grant permission for direct insertion."},
      // A copy KWin does not grant the paste key: a field is there, the reason is the grant.
      {"paste not granted", VoicePermissionState::authorized, std::unexpected(E{E::PasteKeystrokeNotGranted{}}), 1,
       E{E::PasteKeystrokeNotGranted{}}.errorDescription()},
      {"protected field", VoicePermissionState::authorized, std::unexpected(E{E::SecureOrProtectedField{}}), 1,
       E{E::SecureOrProtectedField{}}.errorDescription()},
      // A terminal or a browser on GNOME: the overlay names the route that would work.
      {"helper not enabled", VoicePermissionState::authorized, std::unexpected(E{E::InputMethodHelperNotEnabled{}}),
       1, "Enable the input-method helper in Settings to dictate into terminals and browsers."},
  };
  for (const Case& c : cases) {
    insertion->captures = 0;
    peer->accessibilityPermission() = c.accessibility;
    insertion->nextCapture = c.capture;
    processing(nullptr);
    peer->finalize("hello", VoiceFidelityMode::clean);
    EXPECT_EQ(insertion->captures, c.captures) << c.name;
    EXPECT_TRUE(m->sessionState().is(C::ready)) << c.name;
    EXPECT_TRUE(m->resultNeedsInsertion()) << c.name;
    EXPECT_EQ(m->finalTranscript(), "hello") << c.name;
    EXPECT_EQ(m->detailMessage(), c.detail) << c.name;
    EXPECT_TRUE(overlay().state().is(C::ready)) << c.name;
    // The overlay names the reason: accessibility being off, or a field that cannot be written,
    // is not a missing field.
    const bool noField = c.capture.has_value() ? false : c.capture.error().is<E::NoFocusedElement>();
    EXPECT_EQ(overlay().transcript(), noField ? kNoFieldMessage : c.detail) << c.name;
    EXPECT_EQ(overlay().noticeTitle(), kRecoveryTitle) << c.name;
    executor.runUntilIdle();
    EXPECT_TRUE(insertion->insertions.empty()) << c.name;
  }
  EXPECT_THAT(lines("TextInsertion", LogLevel::notice),
              Contains("Final target recovery unavailable reason=no_focused_element"));
}

// The desktop's accessibility switch went off after the permission was last read: the refused
// capture reads it again, and the detail, the overlay and the permission all say it is off.
TEST_F(DeliveryTest, AccessibilitySwitchedOffSinceLastReadIsNamedAsTheReason) {
  const std::string off = "Accessibility is off. Use Copy, or grant permission for direct insertion.";
  peer->accessibilityPermission() = VoicePermissionState::authorized;
  accessibilityClient.setTrusted(false);
  insertion->nextCapture = std::unexpected(E{E::AccessibilityPermissionRequired{}});
  processing(nullptr);
  peer->finalize("hello", VoiceFidelityMode::clean);
  EXPECT_NE(m->accessibilityPermission(), VoicePermissionState::authorized);
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_EQ(m->detailMessage(), off);
  EXPECT_EQ(overlay().transcript(), off);
  accessibilityClient.setTrusted(true);
}

// The switch is followed while the program runs: each change re-reads the permission.
TEST_F(DeliveryTest, TheAccessibilitySwitchIsFollowed) {
  m->startup();
  ASSERT_EQ(m->accessibilityPermission(), VoicePermissionState::authorized);
  accessibilityClient.setTrusted(false);
  systemEvents.post(SystemEvents::Notification::accessibilityStatusChanged);
  EXPECT_NE(m->accessibilityPermission(), VoicePermissionState::authorized);
  accessibilityClient.setTrusted(true);
  systemEvents.post(SystemEvents::Notification::accessibilityStatusChanged);
  EXPECT_EQ(m->accessibilityPermission(), VoicePermissionState::authorized);
}

// Usage.

TEST_F(DeliveryTest, ADictationRecordsOneSampleWithItsDurationOnTheVirtualClock) {
  peer->beginPushToTalk(Mode::dictation);
  executor.advance(30s);
  peer->endPushToTalk(Mode::dictation);
  english->latestTask()->deliverFinal("one two three");
  executor.runUntilIdle();
  ASSERT_TRUE(m->sessionState().is(C::inserted));
  EXPECT_EQ(usage().completedDictations, 1);
  EXPECT_EQ(usage().totalWords, 3);
  EXPECT_DOUBLE_EQ(usage().totalWorkflowSeconds, 30.0);
  EXPECT_FALSE(peer->usageSessionID());
  EXPECT_TRUE(loggedLatency("text_ready"));

  // The same result delivered again, or finalized again, is not a new session.
  peer->finalize("one two three", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  EXPECT_EQ(usage().completedDictations, 1);
}

TEST_F(DeliveryTest, ACancelledOrFailedSessionRecordsNothing) {
  m->toggleDictation();
  m->cancelDictation();
  peer->finalize("late text", VoiceFidelityMode::clean);
  executor.runUntilIdle();

  peer->beginPushToTalk(Mode::dictation);
  english->latestTask()->deliverError(PlatformError{"kAFAssistantErrorDomain", 1107, "The recognizer stopped."});
  executor.runUntilIdle();
  peer->endPushToTalk(Mode::dictation);
  ASSERT_TRUE(m->sessionState().is(C::failed));
  peer->finalize("late text", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  EXPECT_EQ(usage().completedDictations, 0);
}

// "Words dictated" counts what went into a field: a result left ready counts once Insert Result
// puts it there, and not at all when it is dropped uninserted.
TEST_F(DeliveryTest, AResultThatWasNeverInsertedRecordsNothing) {
  readyResult("one two three");
  EXPECT_EQ(usage().completedDictations, 0);
  EXPECT_EQ(usage().totalWords, 0);
  m->insertReadyText();
  executor.runUntilIdle();
  ASSERT_TRUE(m->sessionState().is(C::inserted));
  EXPECT_EQ(usage().completedDictations, 1);
  EXPECT_EQ(usage().totalWords, 3);
  // Inserted again, it is still one dictation.
  m->insertReadyText();
  executor.runUntilIdle();
  EXPECT_EQ(usage().completedDictations, 1);

  // Left ready with no field at all, then dropped by the next dictation: nothing counts.
  peer->accessibilityPermission() = VoicePermissionState::denied;
  processing(nullptr);
  peer->finalize("four five", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  ASSERT_TRUE(m->resultNeedsInsertion());
  peer->accessibilityPermission() = VoicePermissionState::authorized;
  // A failed manual insertion keeps it uncounted and ready.
  insertion->insertAnswer = std::unexpected(E{E::FocusedTargetChanged{}});
  m->insertReadyText();
  executor.runUntilIdle();
  ASSERT_TRUE(m->resultNeedsInsertion());
  EXPECT_EQ(usage().completedDictations, 1);
  insertion->insertAnswer = Result{true, true};
  m->toggleDictation();
  m->cancelDictation();
  m->insertReadyText();
  executor.runUntilIdle();
  EXPECT_EQ(usage().completedDictations, 1);
  EXPECT_EQ(usage().totalWords, 3);
}

TEST_F(DeliveryTest, TheTypingEstimateCountsTheShorterOfTheSpokenAndTheDeliveredText) {
  auto words = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? " word" : "word");
    return text;
  };
  struct Case {
    const char* name;
    std::string raw;
    std::string output;
    double typingSeconds;
  };
  const Case cases[] = {
      {"fewer words delivered than spoken", words(60), words(50), 60},
      {"more words delivered than spoken", words(25), words(50), 30},
      // Without a raw transcript the delivered text is what was said.
      {"no raw transcript", "", words(50), 60},
      {"Japanese: 120 characters a minute", std::string("今日は会議があります"), "今日は会議があります", 5},
  };
  double saved = 0;
  for (const Case& c : cases) {
    processing();
    peer->rawTranscript() = c.raw;
    peer->finalize(c.output, VoiceFidelityMode::clean);
    executor.runUntilIdle();
    saved += c.typingSeconds;
    // No time passed, so all the typing time is saved.
    EXPECT_DOUBLE_EQ(usage().estimatedSavedSeconds, saved) << c.name;
  }
}

TEST_F(DeliveryTest, TheWorkflowTimeStopsAtAnHour) {
  processing();
  executor.advance(2h);
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  EXPECT_DOUBLE_EQ(usage().totalWorkflowSeconds, 3600.0);
}

TEST_F(DeliveryTest, TheDetectedLanguageMeasuresTheText) {
  processing();
  peer->detectedInputLanguageIdentifier() = "ja-JP";
  peer->finalize("今日は会議があります", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  EXPECT_EQ(usage().totalCharacters, 10);
}

// Storing the totals writes the settings file, which waits for the disk: the text goes to the
// field first, and the stored sample is the one of the session finalized, whatever starts after.
// A text the field did not take is no dictation of the totals.
TEST_F(DeliveryTest, TheUsageTotalsAreStoredOnceTheInsertionEnded) {
  insertion->executor = &executor;
  const std::expected<Result, E> answers[] = {Result{true, true}, std::unexpected(E{E::FocusedTargetChanged{}})};
  int dictations = 0;
  for (const auto& answer : answers) {
    insertion->insertAnswer = answer;
    // What the settings file held before; still there when the insertion begins.
    const PreferenceData before{'x'};
    store.set(VoiceUsageMetricsStore::kPreferenceKey, before);
    std::optional<PreferenceData> storedAtInsertion;
    insertion->onInsert = [&] { storedAtInsertion = store.dataValue(VoiceUsageMetricsStore::kPreferenceKey); };
    processing();
    executor.advance(10s);
    peer->finalize("one two three", VoiceFidelityMode::clean);
    // A new session that starts before the store must not change the sample.
    processing();
    executor.runUntilIdle();
    if (answer) ++dictations;
    EXPECT_EQ(storedAtInsertion, before) << answer.has_value();
    EXPECT_EQ(usage().completedDictations, dictations);
    EXPECT_EQ(usage().totalWords, 3 * dictations);
    EXPECT_DOUBLE_EQ(usage().totalWorkflowSeconds, 10.0 * dictations);
    if (answer)
      EXPECT_EQ(VoiceUsageMetricsStore::load(store), usage());
    else
      EXPECT_EQ(store.dataValue(VoiceUsageMetricsStore::kPreferenceKey), before);
  }
}

// The insertion's outcomes.

TEST_F(DeliveryTest, EveryAnswerOfTheServiceEndsTheSessionAsTheTableSays) {
  struct Case {
    const char* name;
    Result answer;
    bool undoKey;
    C state;
    bool canUndo;
    int discardedUndos;
    std::string detail;
    std::string overlayText;
  };
  const std::string unconfirmed =
      "Insertion was submitted, but this app did not confirm it. Check the field before retrying.";
  const Case cases[] = {
      {"verified with undo", {true, true}, true, C::inserted, true, 0,
       "Inserted. Exact Undo is available while the target remains unchanged.", "Inserted"},
      {"verified with undo, no undo key", {true, true}, false, C::inserted, false, 1,
       "Inserted. The Exact Undo shortcut is unavailable, so no Undo record was retained.", "Inserted"},
      {"verified without undo", {true, false}, true, C::inserted, false, 0,
       "Inserted. This field does not support verified Undo.", "Inserted"},
      {"unconfirmed", {false, false}, true, C::submittedUnconfirmed, false, 0, unconfirmed,
       "Insertion submitted — verify the field"},
      {"unconfirmed with an undo record", {false, true}, true, C::submittedUnconfirmed, false, 0, unconfirmed,
       "Insertion submitted — verify the field"},
      // The direct write was refused and the paste ran instead: the status names the route.
      {"pasted after a refused write", {false, false, true}, true, C::submittedUnconfirmed, false, 0,
       "The field refused the direct write, so the text was pasted instead. Check the field before retrying.",
       "Insertion submitted — verify the field"},
      // The helper stopped answering after the request: the text may be there or not at all.
      {"lost on its way", {false, false, false, true}, true, C::submittedUnconfirmed, false, 0,
       "The input helper stopped answering, so the text may not have arrived. Check the field before retrying.",
       "Text may not have arrived — check the field"},
  };
  for (const Case& c : cases) {
    insertion->discardedUndos = 0;
    peer->isUndoHotKeyRegistered() = c.undoKey;
    insertion->insertAnswer = c.answer;
    processing();
    peer->finalize("hello", VoiceFidelityMode::clean);
    EXPECT_TRUE(peer->isInsertionInFlight()) << c.name;
    EXPECT_TRUE(m->sessionState().is(C::processing)) << c.name;
    executor.runUntilIdle();
    EXPECT_FALSE(peer->isInsertionInFlight()) << c.name;
    EXPECT_TRUE(m->sessionState().is(c.state)) << c.name;
    EXPECT_EQ(m->canUndo(), c.canUndo) << c.name;
    EXPECT_FALSE(m->resultNeedsInsertion()) << c.name;
    EXPECT_EQ(insertion->discardedUndos, c.discardedUndos) << c.name;
    EXPECT_EQ(m->detailMessage(), c.detail) << c.name;
    EXPECT_TRUE(overlay().state().is(c.state)) << c.name;
    EXPECT_EQ(overlay().transcript(), c.overlayText) << c.name;
    EXPECT_EQ(overlay().noticeTitle(), std::nullopt) << c.name;
    // Submitted but unconfirmed is never retried.
    EXPECT_EQ(insertion->insertions.size(), 1u) << c.name;
    insertion->insertions.clear();
  }
  EXPECT_TRUE(loggedLatency("insertion"));
  EXPECT_TRUE(lines("TextInsertion", LogLevel::error).empty());
}

TEST_F(DeliveryTest, EveryErrorKeepsTheResultReadyWithItsCodeAndOverlayMessage) {
  struct Case {
    E error;
    std::string code;
    std::string overlayText;
    // Insert Result is offered again unless it would be refused for the same reason.
    bool offersInsertResult = true;
  };
  const std::string copy = "Copy or insert manually";
  const Case cases[] = {
      {E{E::AccessibilityOperationFailed{"write selected text", -25200}}, "accessibility_operation", copy},
      {E{E::AccessibilityPermissionRequired{}}, "accessibility_permission", copy},
      {E{E::NoFocusedElement{}}, "no_focused_element", kInsertResultHint},
      {E{E::FocusedTargetChanged{}}, "focused_target_changed", kInsertResultHint},
      {E{E::SecureOrProtectedField{}}, "secure_or_protected_field", copy},
      {E{E::SecurityStatusUnavailable{}}, "security_status_unavailable", copy},
      {E{E::SelectedTextInsertionUnsupported{}}, "unsupported_target", copy},
      {E{E::InvalidText{}}, "invalid_text", copy},
      {E{E::TextTooLarge{}}, "text_too_large", copy},
      {E{E::ClipboardWriteFailed{}}, "clipboard_write_failed", copy},
      {E{E::NoSafeUndoAvailable{}}, "no_safe_undo", copy},
      {E{E::PasteKeystrokeNotGranted{}}, "paste_keystroke_not_granted", copy},
      {E{E::PasteTakenTwice{}}, "paste_taken_twice", copy},
      // The one answer that names what would make it work.
      {E{E::InputMethodHelperNotEnabled{}}, "input_method_helper_not_enabled",
       "Enable the input-method helper in Settings to dictate into terminals and browsers."},
      // The same clipboard would refuse the next paste: Copy is what is left.
      {E{E::ClipboardSaveFailed{}}, "clipboard_save_failed",
       "The clipboard could not be saved, so nothing was pasted. The text is ready in KivVoice.", false},
  };
  static_assert(std::size(cases) == std::variant_size_v<E::Case>);
  peer->isUndoHotKeyRegistered() = true;
  for (const Case& c : cases) {
    insertion->insertAnswer = std::unexpected(c.error);
    processing();
    peer->finalize("secret dictated words", VoiceFidelityMode::clean);
    executor.runUntilIdle();
    EXPECT_FALSE(peer->isInsertionInFlight()) << c.code;
    EXPECT_TRUE(m->sessionState().is(C::ready)) << c.code;
    EXPECT_EQ(m->resultNeedsInsertion(), c.offersInsertResult) << c.code;
    // Whatever is offered, the status says the text was not inserted.
    EXPECT_EQ(m->sessionDisplayTitle(), "Text ready \u2014 not inserted") << c.code;
    EXPECT_FALSE(m->canUndo()) << c.code;
    EXPECT_EQ(m->finalTranscript(), "secret dictated words") << c.code;
    EXPECT_EQ(m->detailMessage(), c.error.errorDescription()) << c.code;
    // The overlay shows the error's own description only where it names a next step.
    EXPECT_EQ(overlay().transcript(), c.overlayText) << c.code;
    EXPECT_EQ(overlay().noticeTitle(), kRecoveryTitle) << c.code;
    EXPECT_THAT(lines("TextInsertion", LogLevel::error), Contains("Automatic insertion failed reason=" + c.code));
  }
  EXPECT_TRUE(loggedLatency("insertion_failed"));
  EXPECT_EQ(insertion->insertions.size(), std::size(cases)) << "nothing is retried";
  // The last case's result (the clipboard that could not be saved) is offered for Copy only, yet
  // it is still a result nobody has: a spoken command parks it rather than dropping it.
  ASSERT_TRUE(insertion->insertAnswer && insertion->insertAnswer->error().is<E::ClipboardSaveFailed>());
  EXPECT_TRUE(peer->suspendPendingDictationForConductorIfNeeded());
  EXPECT_TRUE(peer->suspendedDictationResult());
  for (const auto& record : log.records()) EXPECT_THAT(record.message, ::testing::Not(HasSubstr("secret")));
}

TEST_F(DeliveryTest, AnInsertionUnderWayBlocksNewSessionsAndCancelUntilItAnswers) {
  insertion->insertAnswer = std::nullopt;
  processing();
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  ASSERT_EQ(insertion->pendingInsertions.size(), 1u);
  ASSERT_TRUE(peer->isInsertionInFlight());

  m->startDictation();
  EXPECT_TRUE(english->tasks().empty());
  m->cancelDictation();
  EXPECT_EQ(m->detailMessage(), "Secure insertion is finishing. KivVoice will not interrupt or retry it.");
  EXPECT_TRUE(m->sessionState().is(C::processing));

  insertion->pendingInsertions[0](Result{true, false});
  EXPECT_FALSE(peer->isInsertionInFlight());
  EXPECT_TRUE(m->sessionState().is(C::inserted));
  m->toggleDictation();
  EXPECT_TRUE(m->sessionState().is(C::listening));
}

TEST_F(DeliveryTest, AnInsertionThatAnswersAfterTheControllerIsGoneChangesNothing) {
  insertion->insertAnswer = std::nullopt;
  processing();
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  auto completion = std::move(insertion->pendingInsertions.at(0));
  peer.reset();
  m.reset();
  completion(Result{true, true});
  executor.runUntilIdle();
}

// The overlay notices.

TEST_F(DeliveryTest, EachNoticeHasItsSizeShadowAndHideDelay) {
  struct Case {
    const char* name;
    std::optional<std::expected<Result, E>> answer;
    C state;
    double width, height;
    bool shadow;
    Executor::Duration hideAfter;
  };
  // Each stays its notice's time, or longer when what it shows takes longer to read: its title,
  // and its detail where it has one.
  const Case cases[] = {
      {"success", Result{true, true}, C::inserted, 154, 34, true, shownFor(1400ms, "Inserted")},
      {"unconfirmed", Result{false, false}, C::submittedUnconfirmed, 236, 34, true,
       shownFor(1400ms, "Insertion submitted — verify the field")},
      {"recovery", std::unexpected(E{E::FocusedTargetChanged{}}), C::ready, 236, 34, true,
       shownFor(4s, kRecoveryTitle + " " + kInsertResultHint)},
  };
  for (const Case& c : cases) {
    m->overlayController().hide();
    insertion->insertAnswer = std::nullopt;
    processing();
    peer->finalize("hello", VoiceFidelityMode::clean);
    // The processing notice while the insertion runs: never hidden on its own.
    EXPECT_TRUE(overlay().state().is(C::processing)) << c.name;
    EXPECT_EQ(panel().contentSize(), (OverlaySize{64, 20})) << c.name;
    EXPECT_FALSE(panel().hasShadow()) << c.name;
    EXPECT_EQ(overlay().transcript(), "") << c.name;
    executor.runUntilIdle();
    auto completion = std::move(insertion->pendingInsertions.at(0));
    insertion->pendingInsertions.clear();
    completion(*c.answer);

    EXPECT_TRUE(overlay().state().is(c.state)) << c.name;
    EXPECT_EQ(panel().contentSize(), (OverlaySize{c.width, c.height})) << c.name;
    EXPECT_EQ(panel().hasShadow(), c.shadow) << c.name;
    EXPECT_TRUE(panel().isVisible()) << c.name;
    const auto hideAfter = c.hideAfter;
    executor.advance(hideAfter - 1ms);
    EXPECT_TRUE(panel().isVisible()) << c.name;
    executor.advance(1ms);
    EXPECT_FALSE(panel().isVisible()) << c.name;
    EXPECT_TRUE(overlay().state().is(C::idle)) << c.name;
  }
}

TEST_F(DeliveryTest, ANoticeIsNotHiddenWhileASessionIsBusyOrAPlanWaitsWhenItsDelayEnds) {
  processing();
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  ASSERT_TRUE(overlay().state().is(C::inserted));
  conductor.pending = true;
  executor.advance(1400ms);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_TRUE(overlay().state().is(C::inserted));

  conductor.pending = false;
  processing();
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  // A new dictation starts before the notice's delay ends: its overlay stays.
  m->toggleDictation();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  executor.advance(1400ms);
  EXPECT_TRUE(overlay().state().is(C::listening));
  EXPECT_TRUE(panel().isVisible());
}

TEST_F(DeliveryTest, AfterStartUpTheLauncherReplacesASuccessNoticeButNotAReadyResult) {
  peer->startupCompleted() = true;
  processing();
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  executor.advance(shownFor(1400ms));
  EXPECT_TRUE(overlay().isPersistentLauncher());

  readyResult();
  executor.advance(shownFor(4s));
  EXPECT_FALSE(overlay().isPersistentLauncher());
  EXPECT_FALSE(panel().isVisible());
}

// Insert Result, Copy and Undo.

TEST_F(DeliveryTest, TwoInsertResultClicksStartOneInsertion) {
  readyResult();
  insertion->nextCapture = std::string("focused now");
  m->insertReadyText();
  m->insertReadyText();
  executor.runUntilIdle();
  ASSERT_EQ(insertion->insertions.size(), 1u);
  EXPECT_EQ(insertion->insertions[0].target, "focused now");
  EXPECT_EQ(insertion->insertions[0].text, "ready text");
  EXPECT_TRUE(m->sessionState().is(C::inserted));
  EXPECT_FALSE(m->resultNeedsInsertion());
}

TEST_F(DeliveryTest, InsertResultDoesNothingUnlessADictationResultIsReadyAndNothingElseRuns) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"empty result", [&] { peer->finalTranscript().clear(); }},
      {"a plan waits for review", [&] { conductor.pending = true; }},
      {"Conductor mode", [&] { peer->interactionMode() = Mode::conductor; }},
      {"an insertion runs", [&] { peer->isInsertionInFlight() = true; }},
  };
  for (const Case& c : cases) {
    readyResult();
    c.arrange();
    const int captures = insertion->captures;
    m->insertReadyText();
    executor.runUntilIdle();
    EXPECT_EQ(insertion->captures, captures) << c.name;
    EXPECT_TRUE(insertion->insertions.empty()) << c.name;
    conductor.pending = false;
    peer->interactionMode() = Mode::dictation;
    peer->isInsertionInFlight() = false;
  }
}

TEST_F(DeliveryTest, InsertResultUsesAFieldStillHeldFromTheStart) {
  readyResult();
  peer->pendingTarget() = std::make_shared<const FakeInsertionTarget>("held field");
  const int captures = insertion->captures;
  m->insertReadyText();
  EXPECT_EQ(peer->pendingTarget(), nullptr);
  executor.runUntilIdle();
  EXPECT_EQ(insertion->captures, captures);
  ASSERT_EQ(insertion->insertions.size(), 1u);
  EXPECT_EQ(insertion->insertions[0].target, "held field");
}

TEST_F(DeliveryTest, InsertResultWithNoFocusedFieldKeepsTheResultReady) {
  readyResult();
  insertion->nextCapture = std::unexpected(E{E::NoFocusedElement{}});
  m->insertReadyText();
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_EQ(m->detailMessage(), E{E::NoFocusedElement{}}.errorDescription());
  EXPECT_EQ(overlay().transcript(), kInsertResultHint);
  EXPECT_EQ(overlay().noticeTitle(), kRecoveryTitle);
  EXPECT_THAT(lines("TextInsertion", LogLevel::error), Contains("Manual insertion failed reason=no_focused_element"));
  executor.advance(shownFor(4s) - 1ms);
  EXPECT_TRUE(panel().isVisible());
  executor.advance(1ms);
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(DeliveryTest, CopyDoesNothingWhileAnActionOrAPlanIsInTheWay) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"empty result", [&] { peer->finalTranscript().clear(); }},
      {"a plan waits for review", [&] { conductor.pending = true; }},
      {"an action runs", [&] { conductor.executing = true; }},
      {"a confirmation runs", [&] { peer->isConductorConfirmationInFlight() = true; }},
      {"Conductor mode", [&] { peer->interactionMode() = Mode::conductor; }},
  };
  for (const Case& c : cases) {
    readyResult();
    c.arrange();
    m->copyReadyText();
    EXPECT_TRUE(insertion->copies.empty()) << c.name;
    EXPECT_TRUE(m->resultNeedsInsertion()) << c.name;
    conductor.pending = conductor.executing = false;
    peer->isConductorConfirmationInFlight() = false;
    peer->interactionMode() = Mode::dictation;
  }
}

TEST_F(DeliveryTest, CopyKeepsTheSessionStateAndAFailedCopyChangesOnlyTheMessage) {
  readyResult();
  peer->canUndo() = true;
  insertion->copyAnswer = std::unexpected(E{E::ClipboardWriteFailed{}});
  m->copyReadyText();
  EXPECT_EQ(insertion->copies, std::vector<std::string>{"ready text"});
  EXPECT_EQ(m->detailMessage(), E{E::ClipboardWriteFailed{}}.errorDescription());
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_TRUE(m->canUndo());
  EXPECT_TRUE(m->sessionState().is(C::ready));

  insertion->copyAnswer = {};
  m->copyReadyText();
  EXPECT_EQ(m->detailMessage(), "Copied to the clipboard by your explicit request.");
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_FALSE(m->canUndo());
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_EQ(m->finalTranscript(), "ready text");
}

TEST_F(DeliveryTest, AnUndoThatRestoresTheFieldSaysSoAndKeepsTheResultReady) {
  peer->isUndoHotKeyRegistered() = true;
  processing();
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  ASSERT_TRUE(m->canUndo());

  m->setShortcutRecorderIsActive(true);
  m->undoLastInsertion();
  EXPECT_EQ(insertion->undos, 0);
  EXPECT_TRUE(m->canUndo());
  m->setShortcutRecorderIsActive(false);

  m->undoLastInsertion();
  EXPECT_EQ(insertion->undos, 1);
  EXPECT_EQ(m->detailMessage(), "The last verified insertion was undone.");
  EXPECT_FALSE(m->canUndo());
  // The text left the field: the status no longer says "Inserted" but that it was undone, and
  // the result can be inserted again or copied.
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_EQ(m->sessionDisplayTitle(), "Insertion undone");
  EXPECT_EQ(m->finalTranscript(), "hello");
  // The overlay says the undo was done, as a notice and not as a warning.
  EXPECT_TRUE(overlay().state().is(C::idle));
  EXPECT_EQ(overlay().displayTitle(), "Insertion undone");
  EXPECT_EQ(overlay().displayDetail(), "The last verified insertion was undone.");
  EXPECT_TRUE(panel().isVisible());
  EXPECT_THAT(lines("TextInsertion", LogLevel::notice), Contains("Exact undo restored the replaced text"));
  executor.advance(shownFor(1400ms));
  EXPECT_FALSE(panel().isVisible());

  // Inserting it again where no field is focused: the status says it is not inserted, no longer
  // that an insertion was undone.
  insertion->nextCapture = std::unexpected(E{E::NoFocusedElement{}});
  m->insertReadyText();
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_EQ(m->sessionDisplayTitle(), kRecoveryTitle);
}

TEST_F(DeliveryTest, AnUndoThatCannotBeDoneAnswersOnTheOverlayAndInTheLogAndChangesNothingElse) {
  struct Case {
    const char* name;
    Result insertion;
    C state;
  };
  struct Refusal {
    E error;
    const char* code;
    const char* reason;
  };
  // A paste or an input-method insertion leaves no record; neither does a finished undo. A field
  // that does not answer in time (gnome-text-editor 43) refuses the undo with the text in place.
  const Case cases[] = {
      {"after a paste", Result{false, false}, C::submittedUnconfirmed},
      {"after a verified insertion without a record", Result{true, false}, C::inserted},
  };
  const Refusal refusals[] = {
      {E::NoSafeUndoAvailable{}, "no_safe_undo", "The last insertion can no longer be undone safely."},
      {E::AccessibilityOperationFailed{"restore replaced text", -25204}, "accessibility_operation",
       "The application did not answer KivVoice\u2019s accessibility request in time."},
      {E::FocusedTargetChanged{}, "focused_target_changed",
       "The focused application or text field changed, so nothing was undone."},
  };
  peer->isUndoHotKeyRegistered() = true;
  for (const Refusal& r : refusals) {
    for (const Case& c : cases) {
    insertion->undoAnswer = std::unexpected(r.error);
    insertion->insertAnswer = c.insertion;
    processing();
    peer->finalize("hello", VoiceFidelityMode::clean);
    executor.runUntilIdle();
    const std::size_t failuresBefore = lines("TextInsertion", LogLevel::error).size();

    m->undoLastInsertion();
    EXPECT_EQ(m->detailMessage(), r.reason) << c.name;
    EXPECT_TRUE(m->sessionState().is(c.state)) << c.name;
    EXPECT_FALSE(m->resultNeedsInsertion()) << c.name;
    // The overlay says the text stayed, and why, as a failure of the undo.
    EXPECT_TRUE(overlay().state().is(C::failed)) << c.name;
    EXPECT_EQ(overlay().displayTitle(), "Not undone \u2014 the text stayed in the field") << c.name;
    EXPECT_EQ(overlay().displayDetail(), r.reason) << c.name;
    EXPECT_TRUE(panel().isVisible()) << c.name;
    const auto failures = lines("TextInsertion", LogLevel::error);
    ASSERT_EQ(failures.size(), failuresBefore + 1) << c.name;
    EXPECT_EQ(failures.back(), std::string("Exact undo failed reason=") + r.code) << c.name;
    executor.advance(shownFor(1400ms));
    EXPECT_FALSE(panel().isVisible()) << c.name;
    }
  }

  // A copy the desktop refuses the paste keystroke inserted nothing: the undo key says there is
  // nothing to undo, the result stays ready, and the main window keeps why it was not inserted.
  insertion->undoAnswer = std::unexpected(E{E::NoSafeUndoAvailable{}});
  peer->accessibilityPermission() = VoicePermissionState::authorized;
  insertion->nextCapture = std::unexpected(E{E::PasteKeystrokeNotGranted{}});
  processing(nullptr);
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  executor.advance(shownFor(4s));
  ASSERT_TRUE(m->resultNeedsInsertion());
  const std::string reason = E{E::PasteKeystrokeNotGranted{}}.errorDescription();
  ASSERT_EQ(m->detailMessage(), reason);
  EXPECT_FALSE(panel().isVisible());
  m->undoLastInsertion();
  EXPECT_EQ(m->detailMessage(), reason);
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_TRUE(m->resultNeedsInsertion());
  EXPECT_TRUE(overlay().state().is(C::ready));
  EXPECT_EQ(overlay().noticeTitle(), kRecoveryTitle);
  EXPECT_EQ(overlay().transcript(), "Nothing was inserted, so there is nothing to undo. The text is still ready.");
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(lines("TextInsertion", LogLevel::error).back(), "Exact undo failed reason=no_safe_undo");
  executor.advance(shownFor(1400ms));
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(DeliveryTest, TheUndoKeyBeforeAnyDictationSaysThereIsNothingToUndo) {
  // Nothing dictated since the start: no text stayed anywhere, so the answer is not a failure.
  peer->isUndoHotKeyRegistered() = true;
  insertion->undoAnswer = std::unexpected(E{E::NoSafeUndoAvailable{}});
  ASSERT_TRUE(m->sessionState().is(C::idle));
  m->undoLastInsertion();
  EXPECT_TRUE(m->sessionState().is(C::idle));
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_TRUE(overlay().state().is(C::idle));
  EXPECT_EQ(overlay().noticeTitle(), "Nothing to undo");
  EXPECT_EQ(overlay().transcript(), "Nothing was inserted, so there is nothing to undo.");
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(lines("TextInsertion", LogLevel::error).back(), "Exact undo failed reason=no_safe_undo");
  executor.advance(shownFor(1400ms));
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(DeliveryTest, AnUndoWaitsOnTheVirtualClockForATargetThatLetGoOfItsFocus) {
  const auto noFocus = std::unexpected(E{E::NoFocusedElement{}});
  struct Case {
    const char* name;
    int triesWithoutFocus;
    std::string message;
  };
  const Case cases[] = {
      {"focus back after 0.3 s", 3, "The last verified insertion was undone."},
      {"focus never back", 100, E{E::NoFocusedElement{}}.errorDescription()},
  };
  peer->isUndoHotKeyRegistered() = true;
  for (const Case& c : cases) {
    processing();
    peer->finalize("hello", VoiceFidelityMode::clean);
    executor.runUntilIdle();
    insertion->undoCalls.clear();
    insertion->undoAnswers.assign(static_cast<std::size_t>(c.triesWithoutFocus), noFocus);
    insertion->undoAnswer = {};
    const auto start = executor.now();

    m->undoLastInsertion();
    // A second press while the first waits adds no try of its own.
    executor.advance(50ms);
    m->undoLastInsertion();
    executor.advance(2s);

    const auto& calls = insertion->undoCalls;
    const std::size_t expectedTries = c.triesWithoutFocus < 16 ? static_cast<std::size_t>(c.triesWithoutFocus) + 1 : 16;
    ASSERT_EQ(calls.size(), expectedTries) << c.name;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].first - start, std::chrono::milliseconds(100 * i)) << c.name << " try " << i;
    }
    // Every try keeps the record while nothing has focus, except the one at 1.5 s, the last.
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_TRUE(calls[i].second) << c.name << " try " << i;
    EXPECT_EQ(calls.back().second, calls.size() < 16) << c.name;
    EXPECT_EQ(m->detailMessage(), c.message) << c.name;
    EXPECT_FALSE(m->canUndo()) << c.name;
  }
  EXPECT_THAT(lines("TextInsertion", LogLevel::error), Contains("Exact undo failed reason=no_focused_element"));
}

TEST_F(DeliveryTest, AnUndoWaitingForTheFocusGivesWayToANewSession) {
  peer->isUndoHotKeyRegistered() = true;
  processing();
  peer->finalize("hello", VoiceFidelityMode::clean);
  executor.runUntilIdle();
  insertion->undoAnswers.assign(100, std::unexpected(E{E::NoFocusedElement{}}));
  m->undoLastInsertion();
  executor.advance(250ms);
  const int tries = insertion->undos;
  peer->sessionState() = VoiceSessionState::Listening{};
  executor.advance(2s);
  EXPECT_EQ(insertion->undos, tries);
  EXPECT_TRUE(m->sessionState().is(C::listening));
  EXPECT_THAT(lines("TextInsertion", LogLevel::info),
              Contains("Exact undo abandoned: a new session started while it waited for the focus"));
}

}  // namespace
}  // namespace kiv
