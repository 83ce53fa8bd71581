// Start-up, the three keys and their registration, Input Monitoring, shortcut changes, the
// ordered shut-down and the privacy events, on the simulated hot-key center, modifier tap and
// system notifications.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/tests/LogRecorder.h"
#include "platform/EventModifierFlags.h"

#include <gmock/gmock.h>

namespace kiv {
namespace {

using namespace testbed;
using C = VoiceSessionState::Case;
using N = SystemEvents::Notification;
using Mode = VoiceInteractionMode;
namespace F = EventModifierFlags;

constexpr std::uint16_t kRightCommand = 54;
constexpr std::uint16_t kFunction = 63;
constexpr std::uint16_t kSpace = 49;
constexpr std::uint16_t kD = 2;
constexpr std::uint16_t kE = 14;
constexpr std::uint32_t kOptionShift = HotKeyCenter::optionKey | HotKeyCenter::shiftKey;
const std::string kInputMonitoringRequired = "Input Monitoring permission is required for modifier-only shortcuts.";
const std::string kInUse = "This shortcut is already in use by another app.";
const std::string kPrivacyMessage = "Dictation stopped because the Mac was locked or went to sleep.";
const VoicePushToTalkShortcut kCommandD{kD, VoiceShortcutModifiers::command};
const VoicePushToTalkShortcut kCommandE{kE, VoiceShortcutModifiers::command};

EventTap::Event flags(std::uint16_t keyCode, std::uint64_t value) {
  return {.type = EventTap::flagsChanged, .keyCode = keyCode, .flags = value};
}

class LifecycleTest : public SessionTestbed {
 protected:
  void SetUp() override { english = recognizers.add("en-US"); }

  void pressRightCommand() {
    taps.send(flags(kRightCommand, F::command | F::rightCommandKey));
    executor.runUntilIdle();
  }
  void releaseRightCommand() {
    taps.send(flags(kRightCommand, 0));
    executor.runUntilIdle();
  }
  std::size_t observers() const {
    std::size_t count = 0;
    for (N n : {N::selectedInputSourceChanged, N::sessionResignedActive, N::willSleep, N::screensDidSleep,
                N::screenParametersChanged, N::accessibilityStatusChanged}) {
      count += systemEvents.observerCount(n);
    }
    return count;
  }

  std::shared_ptr<SimulatedSpeechRecognizer> english;
};

// ---- start-up and registration ----

TEST_F(LifecycleTest, StartUpObservesAndRegistersOnceLaterCallsOnlyRefresh) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  const int restoresBefore = peer.clickLauncherRestores();
  m->startup();
  EXPECT_TRUE(peer.startupCompleted());
  EXPECT_TRUE(peer.shortcutRegistrationCompleted());
  EXPECT_TRUE(m->isHotKeyRegistered());
  EXPECT_TRUE(m->isConductorHotKeyRegistered());
  EXPECT_TRUE(m->isUndoHotKeyRegistered());
  EXPECT_EQ(m->detailMessage(), "");
  EXPECT_EQ(m->shortcutMessage(), "");
  EXPECT_EQ(peer.pushToTalkHotKeyIdentifier(), 1u);
  // Right Command and Fn on the tap, Shift-Option-Space as the one system hot key.
  EXPECT_EQ(modifierTap->subscriberCount(), 2u);
  EXPECT_TRUE(hotKeys.isRegistered(kSpace, kOptionShift));
  EXPECT_EQ(hotKeys.hotKeyCount(), 1u);
  // The five notifications above, and the accessibility switch.
  EXPECT_EQ(systemEvents.observeCalls, 6);
  EXPECT_EQ(observers(), 6u);
  EXPECT_EQ(peer.workspaceObserverTokens().size(), 3u);
  EXPECT_EQ(m->inputMonitoringPermission(), VoicePermissionState::authorized);
  EXPECT_TRUE(m->currentRoute());
  EXPECT_EQ(peer.clickLauncherRestores(), restoresBefore + 1);

  // The second call reads the permissions again and does nothing else.
  capturePermissions.setMicrophoneStatus(CapturePermissions::Status::denied);
  m->startup();
  EXPECT_EQ(m->microphonePermission(), VoicePermissionState::denied);
  EXPECT_EQ(systemEvents.observeCalls, 6);
  EXPECT_EQ(modifierTap->subscriberCount(), 2u);
  EXPECT_EQ(hotKeys.hotKeyCount(), 1u);
  EXPECT_EQ(hotKeys.handlerCount(), 1u);
  EXPECT_EQ(peer.clickLauncherRestores(), restoresBefore + 1);
}

TEST_F(LifecycleTest, EachKeyReachesItsFlow) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  pressRightCommand();
  EXPECT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(m->interactionMode(), Mode::dictation);
  releaseRightCommand();
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_TRUE(english->latestTask()->request()->audioEnded());

  // A chord on the held key cancels the capture.
  m->clearTranscript();
  pressRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  taps.send({.type = EventTap::keyDown, .keyCode = kD, .flags = F::command | F::rightCommandKey});
  executor.runUntilIdle();
  EXPECT_TRUE(m->sessionState().is(C::idle));
  EXPECT_EQ(m->detailMessage(), "Dictation canceled.");
  releaseRightCommand();

  // Fn held past its arm delay starts a spoken command.
  m->clearTranscript();
  m->setOnDeviceOnly(true);
  english->setSupportsOnDeviceRecognition(true);
  taps.send(flags(kFunction, F::function));
  executor.advance(std::chrono::milliseconds(60));
  EXPECT_EQ(m->interactionMode(), Mode::conductor);
  EXPECT_TRUE(m->sessionState().is(C::listening));
  m->cancelDictation();

  // Shift-Option-Space undoes the last insertion, except while a shortcut is being recorded.
  hotKeys.press(kSpace, kOptionShift);
  EXPECT_EQ(insertion->undos, 1);
  EXPECT_EQ(m->detailMessage(), "The last verified insertion was undone.");
  m->setShortcutRecorderIsActive(true);
  hotKeys.press(kSpace, kOptionShift);
  EXPECT_EQ(insertion->undos, 1);
}

TEST_F(LifecycleTest, WithoutInputMonitoringOnlyTheUndoKeyIsLiveUntilTheGrant) {
  inputMonitoringAccess.granted = false;
  auto m = makeStarted();
  EXPECT_EQ(m->inputMonitoringPermission(), VoicePermissionState::denied);
  EXPECT_FALSE(m->isHotKeyRegistered());
  EXPECT_FALSE(m->isConductorHotKeyRegistered());
  EXPECT_TRUE(m->isUndoHotKeyRegistered());
  EXPECT_EQ(m->detailMessage(), kInputMonitoringRequired);
  EXPECT_EQ(m->shortcutMessage(), kInputMonitoringRequired);

  // A refresh without a change registers nothing.
  m->refreshPermissionsAndRoute();
  EXPECT_EQ(modifierTap->subscriberCount(), 0u);

  inputMonitoringAccess.granted = true;
  m->refreshPermissionsAndRoute();
  EXPECT_TRUE(m->isHotKeyRegistered());
  EXPECT_TRUE(m->isConductorHotKeyRegistered());
  EXPECT_EQ(modifierTap->subscriberCount(), 2u);
  EXPECT_EQ(m->shortcutMessage(), "Push-to-talk shortcut: " + m->pushToTalkShortcutDisplayName());
  EXPECT_EQ(m->detailMessage(), kInputMonitoringRequired);
  pressRightCommand();
  EXPECT_TRUE(m->sessionState().is(C::listening));
  releaseRightCommand();

  // A revoke drops both modifier-only keys; the undo key stays.
  m->clearTranscript();
  inputMonitoringAccess.granted = false;
  m->refreshPermissionsAndRoute();
  EXPECT_FALSE(m->isHotKeyRegistered());
  EXPECT_FALSE(m->isConductorHotKeyRegistered());
  EXPECT_TRUE(m->isUndoHotKeyRegistered());
  EXPECT_EQ(modifierTap->subscriberCount(), 0u);
  EXPECT_EQ(m->shortcutMessage(), kInputMonitoringRequired);
  EXPECT_EQ(m->detailMessage(), kInputMonitoringRequired);
}

TEST_F(LifecycleTest, ARevokeLeavesASystemHotKeyPushToTalkRegistered) {
  auto m = makeStarted();
  m->updatePushToTalkShortcut(kCommandD);
  ASSERT_TRUE(hotKeys.isRegistered(kD, HotKeyCenter::commandKey));
  inputMonitoringAccess.granted = false;
  m->refreshPermissionsAndRoute();
  EXPECT_TRUE(m->isHotKeyRegistered());
  EXPECT_TRUE(hotKeys.isRegistered(kD, HotKeyCenter::commandKey));
  EXPECT_FALSE(m->isConductorHotKeyRegistered());
  EXPECT_EQ(modifierTap->subscriberCount(), 0u);
  hotKeys.press(kD, HotKeyCenter::commandKey);
  EXPECT_TRUE(m->sessionState().is(C::listening));
}

TEST_F(LifecycleTest, RegistrationFailuresLandInTheirMessagesInOrder) {
  struct Case {
    const char* name;
    bool pushToTalkOnCommandD;
    bool pushToTalkHeldElsewhere;
    bool tapFails;
    bool undoHeldElsewhere;
    bool pushToTalk, conductor, undo;
    std::string detail, shortcut;
  };
  const std::vector<Case> cases = {
      {"push-to-talk and undo taken", true, true, false, true, false, true, false, kInUse, kInUse},
      {"only undo taken", false, false, false, true, true, true, false, kInUse, ""},
      {"the tap fails once", false, false, true, false, false, true, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedHotKeyCenter center;
    SimulatedEventTapFactory tapFactory;
    auto hub = ModifierOnlyEventTapHub::make(executor, tapFactory, inputMonitoringAccess);
    forgetSettings();
    if (c.pushToTalkOnCommandD) VoiceSettingsPersistence::persistPushToTalkShortcut(kCommandD, store);
    if (c.pushToTalkHeldElsewhere) center.holdForOtherApplication(kD, HotKeyCenter::commandKey);
    if (c.undoHeldElsewhere) center.holdForOtherApplication(kSpace, kOptionShift);
    if (c.tapFails) tapFactory.failNextCreation();
    auto env = environment();
    env.shortcuts.emplace(GlobalShortcutPlatform{center, hub});
    auto m = make(std::move(env));
    m->startup();
    EXPECT_EQ(m->isHotKeyRegistered(), c.pushToTalk);
    EXPECT_EQ(m->isConductorHotKeyRegistered(), c.conductor);
    EXPECT_EQ(m->isUndoHotKeyRegistered(), c.undo);
    if (c.tapFails) {
      // The monitor's own text, in both messages.
      EXPECT_EQ(m->detailMessage(), m->shortcutMessage());
      EXPECT_NE(m->detailMessage(), "");
    } else {
      EXPECT_EQ(m->detailMessage(), c.detail);
      EXPECT_EQ(m->shortcutMessage(), c.shortcut);
    }
  }
}

TEST_F(LifecycleTest, WithoutAShortcutPlatformEveryKeyFailsHonestly) {
  auto env = environment();
  env.shortcuts.reset();
  auto m = make(std::move(env));
  m->startup();
  EXPECT_FALSE(m->isHotKeyRegistered());
  EXPECT_FALSE(m->isConductorHotKeyRegistered());
  EXPECT_FALSE(m->isUndoHotKeyRegistered());
  EXPECT_NE(m->detailMessage(), "");
  m->shutdown();
}

// ---- shortcut changes ----

TEST_F(LifecycleTest, TwoChangesInARowAlternateTheIdentifierAndStoreTheRecord) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  m->updatePushToTalkShortcut(kCommandD);
  EXPECT_EQ(peer.pushToTalkHotKeyIdentifier(), 3u);
  EXPECT_EQ(m->pushToTalkShortcut(), kCommandD);
  EXPECT_TRUE(m->isHotKeyRegistered());
  EXPECT_TRUE(hotKeys.isRegistered(kD, HotKeyCenter::commandKey));
  // The right-Command service is gone from the tap; the Fn key stays.
  EXPECT_EQ(modifierTap->subscriberCount(), 1u);
  EXPECT_EQ(VoiceSettingsPersistence::loadPushToTalkShortcut(store), kCommandD);
  EXPECT_EQ(m->shortcutMessage(), "Push-to-talk shortcut set to " + m->pushToTalkShortcutDisplayName() + ".");
  EXPECT_NE(m->pushToTalkShortcutDisplayName().find('D'), std::string::npos);

  m->updatePushToTalkShortcut(kCommandE);
  EXPECT_EQ(peer.pushToTalkHotKeyIdentifier(), 1u);
  EXPECT_FALSE(hotKeys.isRegistered(kD, HotKeyCenter::commandKey));
  EXPECT_TRUE(hotKeys.isRegistered(kE, HotKeyCenter::commandKey));
  EXPECT_EQ(VoiceSettingsPersistence::loadPushToTalkShortcut(store), kCommandE);
  // Only the new key starts a capture; the old combination is nobody's.
  hotKeys.press(kD, HotKeyCenter::commandKey);
  EXPECT_TRUE(m->sessionState().is(C::idle));
  hotKeys.press(kE, HotKeyCenter::commandKey);
  EXPECT_TRUE(m->sessionState().is(C::listening));
  hotKeys.release(kE, HotKeyCenter::commandKey);
  EXPECT_TRUE(m->sessionState().is(C::processing));
}

TEST_F(LifecycleTest, AKeyInUseElsewhereKeepsTheOldKeyAndStoresNothing) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  hotKeys.holdForOtherApplication(kD, HotKeyCenter::commandKey);
  const auto storedBefore = store.dictionaryRepresentation();
  m->updatePushToTalkShortcut(kCommandD);
  EXPECT_EQ(m->shortcutMessage(), kInUse);
  EXPECT_TRUE(m->isHotKeyRegistered());
  EXPECT_EQ(peer.pushToTalkHotKeyIdentifier(), 1u);
  EXPECT_EQ(m->pushToTalkShortcut(), VoicePushToTalkShortcut::defaultShortcut);
  EXPECT_EQ(store.dictionaryRepresentation(), storedBefore);
  EXPECT_EQ(hotKeys.hotKeyCount(), 1u);
  EXPECT_EQ(hotKeys.handlerCount(), 1u);
  pressRightCommand();
  EXPECT_TRUE(m->sessionState().is(C::listening));
}

TEST_F(LifecycleTest, RefusedChangesLeaveEverythingButTheMessage) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  const auto storedBefore = store.dictionaryRepresentation();
  auto unchanged = [&] {
    EXPECT_EQ(peer.pushToTalkHotKeyIdentifier(), 1u);
    EXPECT_EQ(m->pushToTalkShortcut(), VoicePushToTalkShortcut::defaultShortcut);
    EXPECT_EQ(hotKeys.hotKeyCount(), 1u);
    EXPECT_EQ(modifierTap->subscriberCount(), 2u);
    EXPECT_EQ(store.dictionaryRepresentation(), storedBefore);
  };

  m->updatePushToTalkShortcut(VoicePushToTalkShortcut::exactUndo);
  EXPECT_EQ(m->shortcutMessage(),
            *localizedErrorDescription(VoicePushToTalkShortcut::Validation::reservedForExactUndo));
  unchanged();
  m->reportShortcutValidationError(VoicePushToTalkShortcut::Validation::valid);
  EXPECT_EQ(m->shortcutMessage(), "That shortcut is not supported.");

  // The current, registered shortcut again: only the message.
  m->updatePushToTalkShortcut(VoicePushToTalkShortcut::defaultShortcut);
  EXPECT_EQ(m->shortcutMessage(), "Push-to-talk shortcut: " + m->pushToTalkShortcutDisplayName());
  unchanged();

  pressRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  m->updatePushToTalkShortcut(kCommandD);
  EXPECT_EQ(m->shortcutMessage(), "The shortcut cannot be changed while dictation is active.");
  unchanged();
  // A press still held after its session ended refuses too.
  m->cancelDictation();
  peer.pushToTalkReducer().press(PushToTalkReducer::SessionPhase::Idle{});
  m->updatePushToTalkShortcut(kCommandD);
  EXPECT_EQ(m->shortcutMessage(), "The shortcut cannot be changed while dictation is active.");
  unchanged();
}

TEST_F(LifecycleTest, TheConductorKeyIsNamedAfterItsStandInOnThisDesktop) {
  auto env = environment();
  env.functionKeyDisplayName = [] { return std::string("Menu"); };
  auto m = make(std::move(env));
  VoiceAppModelTestPeer peer(*m);
  peer.interactionMode() = Mode::conductor;
  EXPECT_EQ(m->currentModeShortcutDisplayName(), "Menu");
  peer.interactionMode() = Mode::dictation;
  EXPECT_EQ(m->currentModeShortcutDisplayName(), m->pushToTalkShortcutDisplayName());
}

// ---- shut-down ----

// What shut-down leaves behind, compared between one and two calls.
struct ShutdownState {
  bool hotKeys, conductorKey, undoKey, registrationCompleted, startupCompleted;
  std::size_t handlers, systemHotKeys, tapSubscribers, observers, pending;
  int clears, discardedUndos, forgotten, conversationStops;
  bool overlayVisible;
  friend bool operator==(const ShutdownState&, const ShutdownState&) = default;
};

TEST_F(LifecycleTest, ShutDownReleasesEverythingInOrderAndTwiceEqualsOnce) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  m->conversations();
  pressRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  ASSERT_TRUE(peer.routeMonitorTask() || peer.dictationTimeoutTask());
  m->requestInputMonitoringPermission();
  ASSERT_TRUE(peer.permissionRefreshTask());
  peer.shortcutRecorderIsActive() = true;
  peer.isActionReviewPresented() = true;
  peer.isConductorConfirmationInFlight() = true;
  peer.discardConductorResultAfterPrivacyEvent() = true;
  peer.suspendedDictationResult() = VoiceAppModelTestPeer::SuspendedDictationResult{};
  peer.meaningLockReport().replacementCount = 2;

  // The order, seen from the fakes: the coordinator is cleared while the keys are still live;
  // by the time the undo record goes, keys and observers are gone.
  std::vector<std::string> order;
  const int stopsBefore = conversationStore->stops;
  conductor.onClear = [&] {
    order.push_back("conductor.clear");
    EXPECT_TRUE(hotKeys.isRegistered(kSpace, kOptionShift));
    EXPECT_EQ(observers(), 6u);
    EXPECT_EQ(conversationStore->stops, stopsBefore + 1);
    EXPECT_EQ(reviewFocus->forgotten, 1);
  };
  insertion->onDiscardUndo = [&] {
    order.push_back("insertion.discardUndo");
    EXPECT_FALSE(hotKeys.isRegistered(kSpace, kOptionShift));
    EXPECT_EQ(modifierTap->subscriberCount(), 0u);
    EXPECT_EQ(observers(), 0u);
    EXPECT_TRUE(english->latestTask()->isCancelled());
    EXPECT_FALSE(peer.permissionRefreshTask());
  };
  m->shutdown();
  EXPECT_THAT(order, ::testing::ElementsAre("conductor.clear", "insertion.discardUndo"));

  EXPECT_FALSE(peer.shortcutRecorderIsActive());
  EXPECT_FALSE(peer.activePushToTalkMode());
  EXPECT_FALSE(peer.pushToTalkReducer().isPressActive());
  EXPECT_FALSE(peer.isActionReviewPresented());
  EXPECT_FALSE(m->isConductorConfirmationInFlight());
  EXPECT_FALSE(peer.discardConductorResultAfterPrivacyEvent());
  EXPECT_FALSE(peer.suspendedDictationResult());
  EXPECT_EQ(m->meaningLockReport(), VoiceMeaningLockReport{});
  EXPECT_FALSE(peer.activeRecognitionEngine());
  EXPECT_FALSE(peer.pendingTarget());
  EXPECT_FALSE(peer.usageSessionID());
  for (TaskHandle* task : {&peer.routeMonitorTask(), &peer.cloudTargetMonitorTask(), &peer.dictationTimeoutTask(),
                           &peer.permissionRefreshTask(), &peer.polishTask(), &peer.conductorPlanningTask()}) {
    EXPECT_FALSE(*task);
  }
  EXPECT_FALSE(peer.screenParametersObserver().connected());
  EXPECT_FALSE(peer.keyboardInputSourceObserver().connected());
  EXPECT_TRUE(peer.workspaceObserverTokens().empty());

  // Only the local model's unload is left, and then nothing at all.
  EXPECT_EQ(executor.pendingCount(), 1u);
  EXPECT_EQ(polish->unloads, 0);
  executor.runUntilIdle();
  EXPECT_EQ(polish->unloads, 1);
  executor.advance(std::chrono::seconds(700));
  EXPECT_EQ(executor.pendingCount(), 0u);

  auto state = [&] {
    const auto* panel = m->overlayController().panel();
    return ShutdownState{m->isHotKeyRegistered() && peer.hotKeyService()->isRegistered(),
                         peer.conductorHotKeyService()->isRegistered(),
                         peer.undoHotKeyService()->isRegistered(),
                         peer.shortcutRegistrationCompleted(),
                         peer.startupCompleted(),
                         hotKeys.handlerCount(),
                         hotKeys.hotKeyCount(),
                         modifierTap->subscriberCount(),
                         observers(),
                         executor.pendingCount(),
                         conductor.clears,
                         insertion->discardedUndos,
                         reviewFocus->forgotten,
                         conversationStore->stops,
                         panel && panel->isVisible()};
  };
  const ShutdownState once = state();
  EXPECT_FALSE(once.conductorKey || once.undoKey || once.registrationCompleted);
  EXPECT_TRUE(once.startupCompleted);
  EXPECT_FALSE(once.overlayVisible);
  conductor.onClear = nullptr;
  insertion->onDiscardUndo = nullptr;
  m->shutdown();
  executor.runUntilIdle();
  ShutdownState twice = state();
  // Only the calls themselves repeat.
  EXPECT_EQ(twice.clears, once.clears + 1);
  EXPECT_EQ(twice.discardedUndos, once.discardedUndos + 1);
  EXPECT_EQ(twice.forgotten, once.forgotten + 1);
  EXPECT_EQ(twice.conversationStops, once.conversationStops + 1);
  twice.clears = once.clears;
  twice.discardedUndos = once.discardedUndos;
  twice.forgotten = once.forgotten;
  twice.conversationStops = once.conversationStops;
  EXPECT_EQ(twice, once);
  EXPECT_EQ(polish->unloads, 2);

  // A later start-up only refreshes: no observer or key comes back.
  m->startup();
  EXPECT_EQ(observers(), 0u);
  EXPECT_EQ(hotKeys.hotKeyCount(), 0u);
}

TEST_F(LifecycleTest, ShutDownCancelsOnlyTheActiveEngine) {
  // No session: nothing is cancelled.
  {
    auto m = makeStarted();
    m->shutdown();
    EXPECT_TRUE(english->tasks().empty());
  }
  // A local session: only the Whisper service.
  whisperModels.files[WhisperModelID::recommended] = "/models/recommended.bin";
  whisperRuntime.state = WhisperRuntimeState::Ready{"/models/recommended.bin"};
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  pressRightCommand();
  ASSERT_EQ(peer.activeRecognitionEngine(), VoiceAppModelTestPeer::ActiveRecognitionEngine::whisper);
  ASSERT_TRUE(whisperService.isActive());
  m->shutdown();
  EXPECT_FALSE(whisperService.isActive());
  EXPECT_TRUE(english->tasks().empty());
}

// ---- privacy events ----

TEST_F(LifecycleTest, APrivacyEventWithNothingToEraseOnlyForgetsThePress) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  peer.detailMessage() = "kept";
  peer.activePushToTalkMode() = Mode::dictation;
  peer.pushToTalkReducer().press(PushToTalkReducer::SessionPhase::Idle{});
  const int changesBefore = *changes;
  systemEvents.post(N::willSleep);
  EXPECT_EQ(m->detailMessage(), "kept");
  EXPECT_FALSE(peer.activePushToTalkMode());
  EXPECT_FALSE(peer.pushToTalkReducer().isPressActive());
  EXPECT_EQ(conductor.clears, 0);
  EXPECT_EQ(*changes, changesBefore);
}

TEST_F(LifecycleTest, APrivacyEventClearsAReadyResultOrALatestReceipt) {
  for (N notification : {N::sessionResignedActive, N::willSleep, N::screensDidSleep}) {
    for (bool receiptOnly : {false, true}) {
      SCOPED_TRACE(static_cast<int>(notification) * 2 + receiptOnly);
      conductor.outcome.reset();
      auto m = makeStarted();
      VoiceAppModelTestPeer peer(*m);
      if (receiptOnly) {
        conductor.outcome = ConductorActionOutcome::completed;
      } else {
        peer.sessionState() = VoiceSessionState::Ready{};
        peer.finalTranscript() = "a ready result";
        peer.resultNeedsInsertion() = true;
        peer.pendingTarget() = std::make_shared<const FakeInsertionTarget>("field");
      }
      const int clearsBefore = conductor.clears;
      systemEvents.post(notification);
      EXPECT_TRUE(m->sessionState().is(C::idle));
      EXPECT_EQ(m->finalTranscript(), "");
      EXPECT_FALSE(m->resultNeedsInsertion());
      EXPECT_FALSE(peer.pendingTarget());
      EXPECT_EQ(conductor.clears, clearsBefore + 1);
      EXPECT_EQ(m->detailMessage(), kPrivacyMessage);
    }
  }
}

TEST_F(LifecycleTest, APrivacyEventDuringAConfirmedActionErasesOnlyTheDictationSide) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  pressRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  conductor.executing = true;
  peer.finalTranscript() = "result";
  peer.rawTranscript() = "raw";
  peer.liveTranscript() = "live";
  peer.canUndo() = true;
  peer.resultNeedsInsertion() = true;
  peer.interactionMode() = Mode::conductor;
  peer.meaningLockReport().replacementCount = 3;
  const int discardsBefore = insertion->discardedUndos;
  const int clearsBefore = conductor.clears;
  systemEvents.post(N::screensDidSleep);

  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_EQ(m->finalTranscript(), "");
  EXPECT_EQ(m->rawTranscript(), "");
  EXPECT_EQ(m->liveTranscript(), "");
  EXPECT_FALSE(m->canUndo());
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_EQ(m->meaningLockReport(), VoiceMeaningLockReport{});
  EXPECT_TRUE(peer.discardConductorResultAfterPrivacyEvent());
  EXPECT_EQ(m->detailMessage(), kPrivacyMessage);
  EXPECT_EQ(m->interactionMode(), Mode::conductor);
  EXPECT_EQ(conductor.clears, clearsBefore);
  EXPECT_EQ(insertion->discardedUndos, discardsBefore + 1);
  EXPECT_TRUE(english->latestTask()->isCancelled());
  EXPECT_FALSE(peer.activeRecognitionEngine());
  EXPECT_FALSE(peer.usageSessionID());
  EXPECT_FALSE(peer.pendingTarget());
  EXPECT_FALSE(peer.routeMonitorTask());
  EXPECT_FALSE(peer.dictationTimeoutTask());
  const auto* panel = m->overlayController().panel();
  EXPECT_FALSE(panel && panel->isVisible());
}

TEST_F(LifecycleTest, NotificationsAfterShutDownOrTheControllerReachNothing) {
  auto m = makeStarted();
  VoiceAppModelTestPeer peer(*m);
  m->shutdown();
  peer.finalTranscript() = "kept";
  systemEvents.post(N::willSleep);
  EXPECT_EQ(m->finalTranscript(), "kept");
  m.reset();
  systemEvents.post(N::willSleep);
  systemEvents.post(N::screenParametersChanged);
  pressRightCommand();
  hotKeys.press(kSpace, kOptionShift);
}

TEST_F(LifecycleTest, AnInputSourceChangeRenamesTheShortcut) {
  auto m = makeStarted();
  m->updatePushToTalkShortcut(kCommandD);
  const std::string before = m->pushToTalkShortcutDisplayName();
  keyboard.replaceLabel(kD, "Ж");
  systemEvents.post(N::selectedInputSourceChanged);
  EXPECT_NE(m->pushToTalkShortcutDisplayName(), before);
  EXPECT_NE(m->pushToTalkShortcutDisplayName().find("Ж"), std::string::npos);
}

// ---- the route for the views ----

TEST_F(LifecycleTest, AFailedRouteReadingShowsItsTextUntilTheNextGoodOne) {
  auto m = makeReady();
  audioRoute.setDefaultInput(0);
  m->refreshRoute();
  EXPECT_FALSE(m->currentRoute());
  EXPECT_NE(m->routeInspectionMessage(), "");
  audioRoute.setDefaultInput(40);
  m->refreshRoute();
  EXPECT_TRUE(m->currentRoute());
  EXPECT_EQ(m->routeInspectionMessage(), "");
}

}  // namespace
}  // namespace kiv
