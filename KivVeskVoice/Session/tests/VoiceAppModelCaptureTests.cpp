// The hold keys, the toggle and the start of a capture: press/release ownership, the ordered
// refusals and failures, the engine choice, the insertion target and the frozen settings.
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/TextUnits.h"
#include "common/tests/LogRecorder.h"

#include <gmock/gmock.h>

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;
using ::testing::ElementsAre;
using Mode = VoiceInteractionMode;

const std::filesystem::path kWhisperModel = "/models/small-q5-1-multilingual.bin";

class CaptureTest : public SessionTestbed {
 protected:
  void SetUp() override {
    english = recognizers.add("en-US");
    japanese = recognizers.add("ja-JP");
  }

  bool hasLog(const std::string& category, const std::string& message) const {
    for (const auto& record : log.records()) {
      if (record.category == category && record.message == message) return true;
    }
    return false;
  }

  testing::LogRecorder log;
  std::shared_ptr<SimulatedSpeechRecognizer> english, japanese;
};

TEST_F(CaptureTest, PressSpeakReleaseStartsOneCaptureAndStopsItOnce) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  peer.beginPushToTalk(Mode::dictation);
  ASSERT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(english->tasks().size(), 1u);
  EXPECT_EQ(peer.activeRecognitionEngine(), VoiceAppModelTestPeer::ActiveRecognitionEngine::apple);
  EXPECT_TRUE(peer.pushToTalkReducer().ownsCapture());
  EXPECT_TRUE(peer.usageSessionID());
  const auto& overlay = m->overlayController().state();
  EXPECT_TRUE(overlay.state().is(C::listening));
  EXPECT_EQ(overlay.captureControl(), VoiceOverlayCaptureControl::releaseShortcut);
  // A local engine captured the field once it ran.
  EXPECT_EQ(overlay.listeningIntent(), VoiceOverlayListeningIntent::releaseToInsert);
  EXPECT_TRUE(peer.dictationTimeoutTask());
  // Partial text is published but never shown while listening.
  english->latestTask()->deliverPartial("hel");
  executor.runUntilIdle();
  EXPECT_EQ(m->liveTranscript(), "hel");
  EXPECT_TRUE(overlay.state().is(C::listening));
  EXPECT_EQ(overlay.transcript(), "");
  EXPECT_EQ(overlay.captureControl(), VoiceOverlayCaptureControl::releaseShortcut);

  peer.endPushToTalk(Mode::dictation);
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_TRUE(peer.dictationReleasedAt());
  EXPECT_FALSE(peer.dictationTimeoutTask());
  EXPECT_TRUE(english->latestTask()->request()->audioEnded());
  // A second release is nobody's.
  peer.endPushToTalk(Mode::dictation);
  EXPECT_TRUE(m->sessionState().is(C::processing));

  english->latestTask()->deliverFinal("hello there");
  executor.runUntilIdle();
  ASSERT_EQ(peer.handOffs().size(), 1u);
  EXPECT_EQ(std::get<VoiceAppModelTestPeer::FinalizeHandOff>(peer.handOffs()[0]).text, "hello there");
  EXPECT_EQ(m->rawTranscript(), "hello there");
  EXPECT_EQ(english->tasks().size(), 1u);
}

TEST_F(CaptureTest, APressWhileProcessingOwnsNothingAndItsReleaseDoesNothing) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  m->toggleDictation();
  m->toggleDictation();
  ASSERT_TRUE(m->sessionState().is(C::processing));
  peer.beginPushToTalk(Mode::dictation);
  EXPECT_EQ(english->tasks().size(), 1u);
  EXPECT_TRUE(peer.pushToTalkReducer().isPressActive());
  EXPECT_FALSE(peer.pushToTalkReducer().ownsCapture());
  peer.endPushToTalk(Mode::dictation);
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_EQ(peer.pushToTalkReducer(), PushToTalkReducer());
  // The running recognition still finishes normally.
  english->latestTask()->deliverFinal("still here");
  executor.runUntilIdle();
  EXPECT_EQ(peer.handOffs().size(), 1u);
}

TEST_F(CaptureTest, TheSecondHoldKeyIsIgnoredWhileTheFirstIsDown) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  peer.beginPushToTalk(Mode::dictation);
  peer.beginPushToTalk(Mode::conductor);
  EXPECT_EQ(m->interactionMode(), Mode::dictation);
  EXPECT_EQ(peer.activePushToTalkMode(), Mode::dictation);
  peer.endPushToTalk(Mode::conductor);
  EXPECT_TRUE(m->sessionState().is(C::listening));
  peer.endPushToTalk(Mode::dictation);
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_EQ(english->tasks().size(), 1u);
}

TEST_F(CaptureTest, TheToggleStopsItsOwnCaptureButNeverASpokenCommand) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  m->toggleDictation();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(m->overlayController().state().captureControl(), VoiceOverlayCaptureControl::clickToStop);
  EXPECT_FALSE(peer.pushToTalkReducer().isPressActive());
  m->toggleDictation();
  EXPECT_TRUE(m->sessionState().is(C::processing));
  english->latestTask()->deliverFinal("done");
  executor.runUntilIdle();
  // Stands in for the finalization that ends the session.
  peer.sessionState() = VoiceSessionState::Ready{};

  peer.beginPushToTalk(Mode::conductor);
  ASSERT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(m->interactionMode(), Mode::conductor);
  EXPECT_EQ(m->overlayController().state().captureControl(), VoiceOverlayCaptureControl::releaseShortcut);
  EXPECT_EQ(m->overlayController().state().listeningIntent(), VoiceOverlayListeningIntent::releaseToReview);
  EXPECT_EQ(m->overlayController().state().shortcutDisplayName(), "fn");
  EXPECT_EQ(conductor.contextCaptures, 1);
  // No field is captured for a spoken command.
  EXPECT_EQ(insertion->captures, 1);
  m->toggleDictation();
  EXPECT_TRUE(m->sessionState().is(C::listening));
  peer.endPushToTalk(Mode::conductor);
  EXPECT_TRUE(m->sessionState().is(C::processing));
  english->latestTask()->deliverFinal("open calendar");
  executor.runUntilIdle();
  ASSERT_EQ(conductor.planRequests.size(), 1u);
  EXPECT_EQ(conductor.planRequests[0].transcript, "open calendar");
  EXPECT_EQ(conductor.planRequests[0].localeIdentifier, "en-US");
  // A spoken command records no usage.
  EXPECT_FALSE(peer.usageSessionID());
}

TEST_F(CaptureTest, PressesAreIgnoredWhileRecordingAShortcutOrWhileAPlanWaits) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  m->setShortcutRecorderIsActive(true);
  peer.beginPushToTalk(Mode::dictation);
  EXPECT_FALSE(peer.activePushToTalkMode());
  m->setShortcutRecorderIsActive(false);

  conductor.pending = true;
  peer.beginPushToTalk(Mode::dictation);
  m->toggleDictation();
  m->startDictation();
  EXPECT_FALSE(peer.activePushToTalkMode());
  EXPECT_TRUE(m->sessionState().is(C::idle));
  EXPECT_EQ(m->detailMessage(), "");
  EXPECT_TRUE(english->tasks().empty());

  conductor.pending = false;
  conductor.executing = true;
  m->toggleDictation();
  EXPECT_EQ(m->detailMessage(),
            "The confirmed action is finishing. KivVoice will not interrupt it or start another voice session.");
  EXPECT_TRUE(english->tasks().empty());
}

TEST_F(CaptureTest, AStartRefusedByMissingPermissionLeavesThePressOwningNothing) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  peer.microphonePermission() = VoicePermissionState::denied;
  peer.beginPushToTalk(Mode::dictation);
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("Microphone permission is required."));
  EXPECT_TRUE(peer.pushToTalkReducer().isPressActive());
  EXPECT_FALSE(peer.pushToTalkReducer().ownsCapture());
  peer.endPushToTalk(Mode::dictation);
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("Microphone permission is required."));
  EXPECT_TRUE(english->tasks().empty());
}

// Every refusal and failure of a start, in the order of its checks; each case's arrangement
// would also trip the checks after it, so a check out of order shows.
// A desktop with no system recognizer (Linux): only a speech model can recognize, and a start
// without one says so and leads to Local AI instead of failing with nothing to do next.
TEST_F(CaptureTest, WithoutASystemRecognizerAStartNeedsASpeechModel) {
  recognizers.setHasSystemRecognizer(false);
  const std::string notice = "No speech model is installed. Download one in Local AI, then try again.";
  // A file that failed its check is no model either, and the notice says first what became of
  // it (the manager's message), whole within the overlay's bound.
  const std::string removed = "The downloaded model failed its SHA-256 integrity check and was removed.";
  const std::string removedNotice = removed + " Get one in Local AI.";
  ASSERT_LE(scalarCount(removedNotice), 96u);
  struct Case {
    const char* name;
    std::function<void(VoiceAppModel&)> arrange;
    bool needsModel;
    std::string notice = {};
  };
  const std::vector<Case> cases = {
      {"nothing installed", [](VoiceAppModel&) {}, true, notice},
      {"network recognition allowed", [](VoiceAppModel& m) { m.setOnDeviceOnly(false); }, true, notice},
      {"a spoken command", [](VoiceAppModel& m) { VoiceAppModelTestPeer(m).interactionMode() = Mode::conductor; },
       true, notice},
      {"the selected Whisper model failed its check",
       [&](VoiceAppModel&) {
         whisperModels.setState(WhisperModelID::recommended, WhisperModelState::Failed{removed, true});
       },
       true, removedNotice},
      // A failed download brought no file: no model is installed, whatever its reason, short or
      // long, which stays in Local AI.
      {"the selected Whisper model's download failed at once",
       [this](VoiceAppModel&) {
         whisperModels.setState(WhisperModelID::recommended,
                                WhisperModelState::Failed{"No data arrived from the server for 30 seconds."});
       },
       true, notice},
      {"the selected Whisper model's download failed",
       [this](VoiceAppModel&) {
         whisperModels.setState(WhisperModelID::recommended,
                                WhisperModelState::Failed{"A server with the specified hostname could not be found. "
                                                          "No internet connection, or the server's name is unknown."});
       },
       true, notice},
      {"the native engine not ready", [this](VoiceAppModel& m) {
         nativeASR.engine = "Parakeet";
         m.setSelectedLanguageIdentifier("ja-JP");
       },
       true},
      {"a verified Whisper model",
       [this](VoiceAppModel&) { whisperModels.files[WhisperModelID::recommended] = kWhisperModel; }, false},
      {"the native engine ready", [this](VoiceAppModel& m) {
         nativeASR.engine = "Parakeet";
         nativeASR.ready = "/models/parakeet";
         m.setSelectedLanguageIdentifier("ja-JP");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    whisperModels.files.clear();
    whisperModels.states.clear();
    nativeASR.engine.reset();
    nativeASR.ready.reset();
    auto m = makeReady();
    c.arrange(*m);
    EXPECT_EQ(m->needsSpeechModel(), c.needsModel);
    if (!c.needsModel) continue;
    m->startDictation();
    if (nativeASR.engine) continue;  // the native engine names its own preparation
    EXPECT_EQ(m->sessionState(), VoiceSessionState::Idle{});
    EXPECT_EQ(m->detailMessage(), c.notice);
    EXPECT_EQ(m->overlayController().state().transcript(), c.notice);
    EXPECT_TRUE(english->tasks().empty());
  }
  EXPECT_TRUE(hasLog("VoiceSession", "start_block=no_speech_model"));
  whisperModels.files.clear();
  nativeASR.engine.reset();
  nativeASR.ready.reset();
  // Where the system has a recognizer, nothing changes.
  recognizers.setHasSystemRecognizer(true);
  EXPECT_FALSE(makeReady()->needsSpeechModel());
}

// The no-model notice comes up on the key's press; the release leaves it up, and it stays
// about six seconds, long enough to read its two sentences.
TEST_F(CaptureTest, TheNoModelNoticeOutlastsTheKeyLongEnoughToBeRead) {
  recognizers.setHasSystemRecognizer(false);
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  const auto& overlay = m->overlayController().state();
  peer.beginPushToTalk(Mode::dictation);
  ASSERT_TRUE(overlay.showsNotice());
  EXPECT_EQ(overlay.displayTitle(), "No speech model is installed. Download one in Local AI, then try again.");
  executor.advance(1s);
  peer.endPushToTalk(Mode::dictation);
  executor.advance(4500ms);
  EXPECT_TRUE(overlay.showsNotice());
  executor.advance(500ms);
  EXPECT_FALSE(overlay.showsNotice());
}

TEST_F(CaptureTest, RefusalsAndFailuresOfAStartInStepOrder) {
  struct Case {
    const char* name;
    std::function<void(VoiceAppModel&, VoiceAppModelTestPeer&)> arrange;
    bool notice;  // idle with the notice; otherwise failed
    std::string message;
  };
  const std::string automaticNeedsWhisper =
      "Automatic detection requires Whisper. Choose a Whisper model in Local AI, or use Fixed language.";
  auto native = [this](VoiceAppModel& m) {
    nativeASR.engine = "Parakeet";
    nativeASR.ready = "/models/parakeet";
    m.setSelectedLanguageIdentifier("ja-JP");
  };
  const std::vector<Case> cases = {
      {"preferred mode without languages",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer& p) {
         m.setInputLanguageMode(VoiceInputLanguageMode::preferred);
         m.setPreferredInputLanguages({"xx-XX"});  // nothing supported is left
         native(m);
         p.microphonePermission() = VoicePermissionState::denied;
       },
       true, "Select at least one preferred language."},
      {"native engine in automatic mode",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer& p) {
         native(m);
         m.setInputLanguageMode(VoiceInputLanguageMode::automatic);
         m.setSelectedLanguageIdentifier("en-US");
         p.microphonePermission() = VoicePermissionState::denied;
       },
       true, automaticNeedsWhisper},
      {"native engine with another language",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer&) {
         native(m);
         m.setSelectedLanguageIdentifier("en-US");
         nativeASR.ready.reset();
       },
       true, "These experimental engines currently support Japanese input only. Select Japanese or switch to Whisper."},
      {"native engine busy",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer& p) {
         native(m);
         nativeASR.working = true;
         nativeASR.statusText = "Preparing Parakeet…";
         p.microphonePermission() = VoicePermissionState::denied;
       },
       true, "Preparing Parakeet…"},
      {"Whisper model preparing",
       [&](VoiceAppModel&, VoiceAppModelTestPeer& p) {
         whisperModels.setState(WhisperModelID::recommended, WhisperModelState::Verifying{});
         whisperRuntime.state = WhisperRuntimeState::Ready{"/models/another.bin"};
         p.microphonePermission() = VoicePermissionState::denied;
       },
       true, "Preparing the selected Whisper model. Try voice input again in a moment."},
      {"Whisper model downloading",
       [&](VoiceAppModel&, VoiceAppModelTestPeer& p) {
         whisperModels.setState(WhisperModelID::recommended, WhisperModelState::Downloading{10, 100});
         p.microphonePermission() = VoicePermissionState::denied;
       },
       true, "The selected Whisper model is still downloading. Voice input will be ready after verification."},
      {"Whisper model failed verification",
       [&](VoiceAppModel&, VoiceAppModelTestPeer& p) {
         whisperModels.setState(WhisperModelID::recommended, WhisperModelState::Failed{"checksum mismatch"});
         p.microphonePermission() = VoicePermissionState::denied;
       },
       false, "The selected Whisper model could not be verified: checksum mismatch"},
      // Refused before the microphone opens: a recording would only be lost.
      {"Whisper model that passed its check but cannot be loaded",
       [&](VoiceAppModel&, VoiceAppModelTestPeer& p) {
         whisperModels.files[WhisperModelID::recommended] = kWhisperModel;
         whisperRuntime.state =
             WhisperRuntimeState::Failed{kWhisperModel, "Whisper could not load the verified local model.", true};
         p.microphonePermission() = VoicePermissionState::denied;
       },
       true, "Whisper could not load the verified local model."},
      {"system recognizer in automatic mode",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer& p) {
         m.setInputLanguageMode(VoiceInputLanguageMode::automatic);
         p.microphonePermission() = VoicePermissionState::denied;
       },
       true, automaticNeedsWhisper},
      {"microphone not authorized",
       [&](VoiceAppModel&, VoiceAppModelTestPeer& p) {
         p.microphonePermission() = VoicePermissionState::denied;
         p.speechPermission() = VoicePermissionState::denied;
       },
       false, "Microphone permission is required."},
      {"speech recognition not authorized",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer& p) {
         p.speechPermission() = VoicePermissionState::notDetermined;
         m.setOnDeviceOnly(false);
         p.interactionMode() = Mode::conductor;
       },
       false, "Speech Recognition permission is required."},
      {"spoken command with network recognition",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer& p) {
         m.setOnDeviceOnly(false);
         p.interactionMode() = Mode::conductor;
       },
       false, "Conductor requires on-device speech recognition. Nothing was recorded or run."},
      {"protected field before a network capture",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer&) {
         m.setOnDeviceOnly(false);
         insertion->nextCapture = std::unexpected(TextInsertionServiceError::SecureOrProtectedField{});
       },
       false, "Voice input is disabled for password and protected fields."},
      {"security status unknown before a network capture",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer&) {
         m.setOnDeviceOnly(false);
         insertion->nextCapture = std::unexpected(TextInsertionServiceError::SecurityStatusUnavailable{});
       },
       false, "The target’s security status could not be verified, so dictation did not start."},
      {"no verified target for a network capture",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer&) {
         m.setOnDeviceOnly(false);
         insertion->nextCapture = std::unexpected(TextInsertionServiceError::AccessibilityPermissionRequired{});
       },
       false,
       "Apple network recognition requires a verified non-sensitive target. Focus the target field and hold Right "
       "Command while speaking."},
      {"engine refused to start",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer&) {
         m.setSelectedLanguageIdentifier("fr-FR");
         m.setRouteGuardEnabled(true);
       },
       false, "Speech recognition is currently unavailable."},
      {"route cannot be checked",
       [&](VoiceAppModel& m, VoiceAppModelTestPeer&) {
         m.setRouteGuardEnabled(true);
         audioRoute.setDefaultInput(0);
         insertion->nextCapture = std::unexpected(TextInsertionServiceError::SecureOrProtectedField{});
       },
       false, "AirPods Route Guard could not verify the audio route, so dictation did not start."},
      {"protected field after a local start",
       [&](VoiceAppModel&, VoiceAppModelTestPeer&) {
         insertion->nextCapture = std::unexpected(TextInsertionServiceError::SecureOrProtectedField{});
       },
       false, "Voice input is disabled for password and protected fields."},
      {"security status unknown after a local start",
       [&](VoiceAppModel&, VoiceAppModelTestPeer&) {
         insertion->nextCapture = std::unexpected(TextInsertionServiceError::SecurityStatusUnavailable{});
       },
       false, "The target’s security status could not be verified, so dictation did not start."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audioRoute = route(false, false);
    whisperModels.states.clear();
    whisperModels.files.clear();
    whisperRuntime.state = {};
    nativeASR.engine.reset();
    nativeASR.ready.reset();
    nativeASR.working = false;
    auto m = makeReady();
    VoiceAppModelTestPeer peer(*m);
    c.arrange(*m, peer);
    const auto tasksBefore = english->tasks().size();
    m->startDictation();

    const auto& overlay = m->overlayController().state();
    EXPECT_EQ(m->detailMessage(), c.message);
    EXPECT_EQ(m->interactionMode(), Mode::dictation);
    EXPECT_FALSE(peer.usageSessionID());
    EXPECT_FALSE(peer.activeRecognitionEngine());
    EXPECT_EQ(peer.pendingTarget(), nullptr);
    EXPECT_FALSE(m->speechService()->isActive());
    EXPECT_FALSE(whisperService.isActive());
    EXPECT_FALSE(peer.routeMonitorTask() || peer.cloudTargetMonitorTask() || peer.dictationTimeoutTask());
    // A secure field is refused at the press, and the log says so.
    if (c.message == "Voice input is disabled for password and protected fields.") {
      EXPECT_TRUE(hasLog("TextInsertion", "Refused the focused field at the press reason=secure_or_protected_field"));
    }
    if (c.notice) {
      EXPECT_EQ(m->sessionState(), VoiceSessionState::Idle{});
      EXPECT_TRUE(overlay.state().is(C::idle));
      EXPECT_EQ(overlay.transcript(), VoiceOverlayDisplayText::bounded(c.message, 240));
      EXPECT_EQ(english->tasks().size(), tasksBefore);
    } else {
      EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(c.message));
      EXPECT_EQ(overlay.state(), VoiceSessionState::failed(c.message));
      EXPECT_EQ(overlay.transcript(), "");
    }
    // A failure's card (its title and reason) and a notice, which says what to do before the next
    // try, stay for as long as they take to read, and at least 1.4 s.
    EXPECT_EQ(overlay.captureControl(), VoiceOverlayCaptureControl::releaseShortcut);
    const auto shownFor =
        durationFromSeconds(VoiceOverlayDisplayText::readingSeconds(c.notice ? overlay.transcript() : overlay.displayTitle() + " " + c.message, 1.4));
    EXPECT_GE(shownFor, 1400ms);
    const int restores = peer.clickLauncherRestores();
    executor.advance(shownFor - 1ms);
    EXPECT_EQ(peer.clickLauncherRestores(), restores);
    executor.advance(1ms);
    EXPECT_EQ(peer.clickLauncherRestores(), restores + 1);
  }
  EXPECT_TRUE(hasLog("VoiceSession", "start_block=whisper_preparing"));
  EXPECT_TRUE(hasLog("VoiceSession", "start_block=whisper_cannot_load"));
  EXPECT_TRUE(hasLog("VoiceSession", "start_block=whisper_downloading"));
  EXPECT_TRUE(hasLog("VoiceSession", "start_block=whisper_verification_failed"));
  EXPECT_TRUE(hasLog("TextInsertion", "Initial target capture unavailable reason=accessibility_permission"));
  EXPECT_TRUE(hasLog("VoiceSession", "start_failure domain=KivVoice.VoiceRecognitionError code=3"));
}

TEST_F(CaptureTest, AStartClearsThePreviousResultBeforeItsChecks) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  m->toggleDictation();
  m->toggleDictation();
  english->latestTask()->deliverFinal("first words");
  executor.runUntilIdle();
  ASSERT_EQ(m->rawTranscript(), "first words");
  peer.resultNeedsInsertion() = true;
  peer.polishGeneration() = Uuid::random();
  const int clears = conductor.clears;
  const int undos = insertion->discardedUndos;

  peer.microphonePermission() = VoicePermissionState::denied;
  m->startDictation();
  EXPECT_EQ(m->rawTranscript(), "");
  EXPECT_EQ(m->liveTranscript(), "");
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_FALSE(peer.polishGeneration());
  EXPECT_EQ(conductor.clears, clears + 2);  // the start's clear and the failure's
  EXPECT_EQ(insertion->discardedUndos, undos + 1);
  ASSERT_NE(conversationStore, nullptr);
  EXPECT_EQ(conversationStore->stops, 2);
}

TEST_F(CaptureTest, TheEngineChoiceAndItsLogLine) {
  {
    SCOPED_TRACE("no Whisper model: the system recognizer");
    auto m = makeReady();
    m->startDictation();
    EXPECT_TRUE(m->speechService()->isActive());
    EXPECT_TRUE(hasLog("VoiceSession", "start_engine=apple on_device=true"));
    m->cancelDictation();
  }
  {
    SCOPED_TRACE("ready Whisper model: never the system recognizer");
    whisperModels.files[WhisperModelID::recommended] = kWhisperModel;
    auto m = makeReady();
    VoiceAppModelTestPeer peer(*m);
    const auto tasks = english->tasks().size();
    m->startDictation();
    EXPECT_TRUE(whisperService.isActive());
    EXPECT_EQ(english->tasks().size(), tasks);
    EXPECT_EQ(peer.activeRecognitionEngine(), VoiceAppModelTestPeer::ActiveRecognitionEngine::whisper);
    EXPECT_TRUE(hasLog("VoiceSession", "start_engine=whisper model_id=small-q5-1-multilingual"));
    // The model loads while the user speaks.
    ASSERT_EQ(whisperEngine->loads.size(), 1u);
    EXPECT_EQ(whisperEngine->loads[0].modelURL, kWhisperModel);
    m->cancelDictation();
    EXPECT_FALSE(whisperService.isActive());
    whisperModels.files.clear();
  }
  {
    SCOPED_TRACE("model re-checked while the same file is loaded");
    whisperModels.setState(WhisperModelID::recommended, WhisperModelState::Checking{});
    whisperRuntime.state = WhisperRuntimeState::Ready{"/cache/small-q5-1-multilingual.bin"};
    auto m = makeReady();
    m->startDictation();
    EXPECT_TRUE(m->sessionState().is(C::listening));
    EXPECT_TRUE(whisperService.isActive());
    ASSERT_FALSE(whisperEngine->loads.empty());
    EXPECT_EQ(whisperEngine->loads.back().modelURL, "/cache/small-q5-1-multilingual.bin");
    m->cancelDictation();
    whisperModels.states.clear();
    whisperRuntime.state = {};
  }
  {
    SCOPED_TRACE("native engine: the Whisper capture path with the worker as transcriber");
    nativeASR.engine = "Parakeet";
    nativeASR.ready = "/models/parakeet";
    auto m = makeReady();
    VoiceAppModelTestPeer peer(*m);
    m->setSelectedLanguageIdentifier("ja-JP");
    m->toggleDictation();
    ASSERT_TRUE(whisperService.isActive());
    EXPECT_EQ(peer.activeRecognitionEngine(), VoiceAppModelTestPeer::ActiveRecognitionEngine::whisper);
    speak(1.0);
    m->toggleDictation();
    endWhisperTail();
    executor.runUntilIdle();
    ASSERT_EQ(nativeASR.requests.size(), 1u);
    EXPECT_EQ(nativeASR.requests[0].engine, "Parakeet");
    EXPECT_EQ(nativeASR.requests[0].directory, "/models/parakeet");
    EXPECT_GT(nativeASR.requests[0].sampleCount, 8000u);
    // The worker transcribes; the Whisper runtime is never asked.
    EXPECT_TRUE(whisperEngine->transcriptions.empty());
    ASSERT_EQ(peer.handOffs().size(), 1u);
    EXPECT_EQ(std::get<VoiceAppModelTestPeer::FinalizeHandOff>(peer.handOffs()[0]).text, "transcribed");
  }
}

TEST_F(CaptureTest, ANetworkCaptureVerifiesItsFieldTwiceBeforeAnyAudioFlows) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  m->setOnDeviceOnly(false);
  bool engineRanAtVerification = true, tapAtVerification = false;
  insertion->onVerify = [&] {
    engineRanAtVerification = audioEngine.isRunning();
    tapAtVerification = audioEngine.tap(0) != nullptr;
  };
  m->startDictation();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(insertion->captures, 1);
  ASSERT_FALSE(insertion->verified.empty());
  EXPECT_EQ(insertion->verified[0], "field");
  EXPECT_TRUE(tapAtVerification);
  EXPECT_FALSE(engineRanAtVerification);
  EXPECT_EQ(m->accessibilityPermission(), VoicePermissionState::authorized);
  EXPECT_EQ(m->overlayController().state().listeningIntent(), VoiceOverlayListeningIntent::releaseToInsert);
  // No hint terms leave the machine.
  m->setPersonalDictionaryText("Kubernetes, gRPC");
  EXPECT_TRUE(english->latestTask()->request()->settings().contextualStrings.empty());
  EXPECT_FALSE(english->latestTask()->request()->settings().requiresOnDeviceRecognition);
  m->cancelDictation();

  // A field that turned protected between the two checks stops the start, and the engine's
  // refusal reaches the user unchanged.
  insertion->verification = std::unexpected(TextInsertionServiceError::SecureOrProtectedField{});
  m->startDictation();
  EXPECT_EQ(m->sessionState(),
            VoiceSessionState::failed(TextInsertionServiceError(TextInsertionServiceError::SecureOrProtectedField{})
                                          .errorDescription()));
  EXPECT_EQ(audioEngine.tap(0), nullptr);
  EXPECT_FALSE(audioEngine.isRunning());
  EXPECT_TRUE(hasLog("VoiceSession", "start_failure domain=KivVoice.TextInsertionServiceError code=4"));
}

TEST_F(CaptureTest, ALocalCaptureWithoutAFieldGoesOnAndKeepsTheResultForTheUser) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  insertion->nextCapture = std::unexpected(TextInsertionServiceError::AccessibilityPermissionRequired{});
  m->startDictation();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(peer.pendingTarget(), nullptr);
  EXPECT_EQ(m->detailMessage(),
            TextInsertionServiceError(TextInsertionServiceError::AccessibilityPermissionRequired{}).errorDescription());
  EXPECT_EQ(m->overlayController().state().listeningIntent(), VoiceOverlayListeningIntent::releaseForResult);
  EXPECT_TRUE(hasLog("TextInsertion", "Post-capture target unavailable reason=accessibility_permission"));
  // On-device recognition is not verified again and runs no field monitor.
  EXPECT_TRUE(insertion->verified.empty());
  EXPECT_FALSE(peer.cloudTargetMonitorTask());
}

// The field's application answers the capture late, as a busy or stopped one does: the
// recording goes on meanwhile, and the answer decides where the text goes whenever it comes.
class SlowFieldTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    m = makeReady();
    insertion->holdCaptures = true;
    peer = std::make_unique<VoiceAppModelTestPeer>(*m);
  }
  // Press, speak and release; the recognizer's result is final before the field has answered.
  void dictateBeforeTheFieldAnswers(const std::string& spoken) {
    peer->beginPushToTalk(Mode::dictation);
    ASSERT_TRUE(m->sessionState().is(C::listening));
    peer->endPushToTalk(Mode::dictation);
    english->latestTask()->deliverFinal(spoken);
    executor.runUntilIdle();
    ASSERT_EQ(insertion->heldCaptures.size(), 1u);
  }
  std::unique_ptr<VoiceAppModel> m;
  std::unique_ptr<VoiceAppModelTestPeer> peer;
};

TEST_F(SlowFieldTest, TheListeningOverlayWaitsBrieflyForTheAnswerThenFollowsIt) {
  const auto& overlay = m->overlayController().state();
  // An answer within 0.2 s: the overlay shows once, already saying where the text goes.
  peer->beginPushToTalk(Mode::dictation);
  ASSERT_TRUE(m->sessionState().is(C::listening));
  EXPECT_FALSE(overlay.state().is(C::listening));
  executor.advance(100ms);
  insertion->answerHeldCaptures();
  EXPECT_TRUE(overlay.state().is(C::listening));
  EXPECT_EQ(overlay.listeningIntent(), VoiceOverlayListeningIntent::releaseToInsert);
  m->cancelDictation();

  // A slower one: the overlay shows meanwhile, then follows the answer.
  peer->beginPushToTalk(Mode::dictation);
  executor.advance(200ms);
  EXPECT_TRUE(overlay.state().is(C::listening));
  EXPECT_EQ(overlay.listeningIntent(), VoiceOverlayListeningIntent::releaseForResult);
  insertion->answerHeldCaptures();
  EXPECT_NE(peer->pendingTarget(), nullptr);
  EXPECT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(overlay.listeningIntent(), VoiceOverlayListeningIntent::releaseToInsert);
}

TEST_F(SlowFieldTest, AResultReadyBeforeTheAnswerGoesToTheFieldFocusedAtThePress) {
  dictateBeforeTheFieldAnswers("hello there");
  EXPECT_TRUE(insertion->insertions.empty());
  EXPECT_EQ(insertion->captures, 1);
  insertion->answerHeldCaptures();
  executor.runUntilIdle();
  ASSERT_EQ(insertion->insertions.size(), 1u);
  EXPECT_EQ(insertion->insertions[0].target, "field");
  // No second capture of whatever has focus now.
  EXPECT_EQ(insertion->captures, 1);
  EXPECT_TRUE(m->sessionState().is(C::inserted));
  EXPECT_EQ(m->usageMetrics().snapshot().completedDictations, 1);
}

TEST_F(SlowFieldTest, APasswordFieldThatAnswersLateStillGetsNothing) {
  insertion->nextCapture = std::unexpected(TextInsertionServiceError::SecureOrProtectedField{});
  dictateBeforeTheFieldAnswers("my secret words");
  insertion->answerHeldCaptures();
  executor.runUntilIdle();
  EXPECT_TRUE(insertion->insertions.empty());
  EXPECT_TRUE(m->sessionState().is(C::failed));
  EXPECT_EQ(m->detailMessage(), "Voice input is disabled for password and protected fields.");
  EXPECT_EQ(m->finalTranscript(), "");
  EXPECT_FALSE(m->resultNeedsInsertion());
}

TEST_F(SlowFieldTest, AnAnswerAfterTheSessionEndedIsIgnored) {
  peer->beginPushToTalk(Mode::dictation);
  m->cancelDictation();
  ASSERT_TRUE(m->sessionState().is(C::idle));
  // The next session's own capture is the one that counts, whichever answer comes first.
  insertion->nextCapture = std::string("second field");
  peer->beginPushToTalk(Mode::dictation);
  ASSERT_EQ(insertion->heldCaptures.size(), 2u);
  insertion->answerHeldCaptures();
  executor.runUntilIdle();
  ASSERT_NE(peer->pendingTarget(), nullptr);
  EXPECT_EQ(static_cast<const FakeInsertionTarget&>(*peer->pendingTarget()).name, "second field");
  m->cancelDictation();
  insertion->answerHeldCaptures();
  EXPECT_EQ(peer->pendingTarget(), nullptr);
  EXPECT_TRUE(m->sessionState().is(C::idle));
}

TEST_F(SlowFieldTest, InsertResultWaitsForNoSecondCapture) {
  insertion->nextCapture = std::unexpected(TextInsertionServiceError::NoFocusedElement{});
  insertion->holdCaptures = false;
  peer->beginPushToTalk(Mode::dictation);
  peer->endPushToTalk(Mode::dictation);
  english->latestTask()->deliverFinal("hello there");
  executor.runUntilIdle();
  ASSERT_TRUE(m->resultNeedsInsertion());
  // Insert Result asks for the field focused now; a second click while it has not answered
  // starts nothing more.
  insertion->nextCapture = std::string("clicked field");
  insertion->holdCaptures = true;
  const int before = insertion->captures;
  m->insertReadyText();
  m->insertReadyText();
  EXPECT_EQ(insertion->captures, before + 1);
  insertion->answerHeldCaptures();
  executor.runUntilIdle();
  ASSERT_EQ(insertion->insertions.size(), 1u);
  EXPECT_EQ(insertion->insertions[0].target, "clicked field");
}

TEST_F(CaptureTest, TheSnapshotFreezesTheSessionsSettings) {
  {
    SCOPED_TRACE("preferred languages: their Whisper codes and the locale auto");
    whisperModels.files[WhisperModelID::recommended] = kWhisperModel;
    auto m = makeReady();
    m->setInputLanguageMode(VoiceInputLanguageMode::preferred);
    m->setPreferredInputLanguages({"en-US", "ja-JP"});
    m->setPersonalDictionaryText("alpha, beta\nalpha");
    m->toggleDictation();
    speak(1.0);
    m->toggleDictation();
    endWhisperTail();
    executor.runUntilIdle();
    ASSERT_EQ(whisperEngine->transcriptions.size(), 1u);
    EXPECT_EQ(whisperEngine->transcriptions[0].language, "auto");
    EXPECT_THAT(whisperEngine->transcriptions[0].preferredLanguages, ElementsAre("en", "ja"));
    EXPECT_NE(whisperEngine->transcriptions[0].initialPrompt.find("alpha"), std::string::npos);
    whisperModels.files.clear();
  }
  {
    SCOPED_TRACE("settings changed during the session do not reach it");
    auto m = makeReady();
    VoiceAppModelTestPeer peer(*m);
    m->setPersonalDictionaryText("Kubernetes");
    m->toggleDictation();
    EXPECT_THAT(english->latestTask()->request()->settings().contextualStrings, ElementsAre("Kubernetes"));
    m->setFidelityMode(VoiceFidelityMode::raw);
    m->setReplacementRulesText("hello => goodbye");
    m->toggleDictation();
    english->latestTask()->deliverFinal("um hello world");
    executor.runUntilIdle();
    ASSERT_EQ(peer.handOffs().size(), 1u);
    const auto& finalized = std::get<VoiceAppModelTestPeer::FinalizeHandOff>(peer.handOffs()[0]);
    EXPECT_EQ(finalized.fidelityMode, VoiceFidelityMode::clean);
    EXPECT_EQ(finalized.text, "hello world");
  }
}

TEST_F(CaptureTest, TheMessageStyleFollowsTheFrontmostApplication) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  m->setMessageStyle(VoiceMessageStyle::chat);
  struct Case {
    std::optional<std::string> bundle;
    bool lineOnly;
    VoiceFidelityMode fidelity;
    VoiceMessageStyle expected;
  };
  const Case cases[] = {
      {"jp.naver.line.mac", true, VoiceFidelityMode::clean, VoiceMessageStyle::chat},
      {"com.example.mail", true, VoiceFidelityMode::clean, VoiceMessageStyle::unchanged},
      {std::nullopt, false, VoiceFidelityMode::clean, VoiceMessageStyle::chat},
      {"jp.naver.line.mac", true, VoiceFidelityMode::raw, VoiceMessageStyle::unchanged},
  };
  for (const Case& c : cases) {
    workspace.setFrontmostApplication(RunningApplication{42, c.bundle});
    m->setMessageStyleLineOnly(c.lineOnly);
    m->setFidelityMode(c.fidelity);
    m->startDictation();
    m->stopDictation();
    english->latestTask()->deliverFinal("hello");
    executor.runUntilIdle();
    EXPECT_EQ(std::get<VoiceAppModelTestPeer::FinalizeHandOff>(peer.handOffs().back()).presentation.style,
              c.expected);
  }
}

TEST_F(CaptureTest, HintTermsFromThePersonalDictionaryAndTheActionCatalog) {
  auto m = makeReady();
  VoiceAppModelTestPeer peer(*m);
  const std::string line64(64, 'a'), line65(65, 'b');
  m->setPersonalDictionaryText("alpha, beta\nalpha\r\n  " + line65 + "\n" + line64 + ",,\n  ,gamma  ");
  EXPECT_THAT(peer.personalDictionaryTerms(), ElementsAre("alpha", "beta", line64, "gamma"));
  // Distinct as written but alike once normalised: only the first is kept.
  m->setPersonalDictionaryText("Open Notes\nopen notes\n!!!\nStripe");
  EXPECT_THAT(peer.recognitionTerms(Mode::dictation), ElementsAre("Open Notes", "Stripe"));

  conductor.shortcutNames = "Daily Report";
  const auto terms = peer.recognitionTerms(Mode::conductor);
  ASSERT_FALSE(terms.empty());
  EXPECT_EQ(std::count(terms.begin(), terms.end(), "Daily Report"), 1);
  EXPECT_EQ(terms.back(), "Stripe");
  EXPECT_LE(terms.size(), 100u);

  std::string many;
  for (int i = 0; i < 150; ++i) many += "term" + std::to_string(i) + "\n";
  m->setPersonalDictionaryText(many);
  EXPECT_EQ(peer.personalDictionaryTerms().size(), 100u);
  EXPECT_EQ(peer.recognitionTerms(Mode::conductor).size(), 100u);
}

}  // namespace
}  // namespace kiv
