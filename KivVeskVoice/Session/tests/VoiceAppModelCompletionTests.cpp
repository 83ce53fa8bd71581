// The end of a capture: the completion held for a key still down, the endings without a
// result, the fidelity pipelines up to their hand-offs, the monitors of a running capture, and
// cancel and clear. Every path that enters `processing` is shown to leave it.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "KivVeskVoice/Speech/SpeechRecognitionStopPolicy.h"
#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "common/TextUnits.h"
#include "common/tests/LogRecorder.h"

#include <gmock/gmock.h>

namespace kiv {

// Readable hand-offs in failure messages.
void PrintTo(const VoiceAppModelTestPeer::FinalizeHandOff& h, std::ostream* os) {
  *os << "finalize(\"" << h.text << "\", " << rawValue(h.fidelityMode) << ", "
      << rawValue(h.presentation.style) << ", " << h.presentation.explicitEmoji.value_or("") << ")";
}
void PrintTo(const VoiceAppModelTestPeer::PolishHandOff& h, std::ostream* os) {
  *os << "polish(\"" << h.text << "\", " << h.localeIdentifier << ", \"" << h.customInstructions << "\", "
      << h.replacementCount << ", " << h.invalidReplacementRuleCount << ", " << h.wasReplacementRejectedForOutputLimit
      << ", " << rawValue(h.translationTarget) << ")";
}
void PrintTo(const VoiceAppModelTestPeer::TranslationHandOff& h, std::ostream* os) {
  *os << "translate(\"" << h.text << "\", " << h.sourceLocaleIdentifier << ", " << h.targetLocaleIdentifier << ", "
      << rawValue(h.fallbackFidelityMode) << ")";
}

namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;
using Mode = VoiceInteractionMode;
using Peer = VoiceAppModelTestPeer;

const std::filesystem::path kCompletionWhisperModel = "/models/small-q5-1-multilingual.bin";
const PlatformError kRecognizerFault{"kAFAssistantErrorDomain", 1107, "The recognizer stopped."};

class CompletionTest : public SessionTestbed {
 protected:
  void SetUp() override { english = recognizers.add("en-US"); }

  std::vector<std::string> lines(const std::string& category) const {
    std::vector<std::string> result;
    for (const auto& record : log.records()) {
      if (record.category == category) result.push_back(record.message);
    }
    return result;
  }
  // The time the system recognizer waits for a final result after the key is released.
  Executor::Duration finalizationWait() const {
    return SpeechRecognitionStopPolicy::finalizationTimeout("", "en-US") + 1ms;
  }
  void useWhisper() { whisperModels.files[WhisperModelID::recommended] = kCompletionWhisperModel; }
  // A stopped local capture, its samples handed to the runtime.
  void speakStopAndTranscribe(VoiceAppModel& m) {
    speak(1.0);
    m.stopDictation();
    endWhisperTail();
    executor.runUntilIdle();
  }

  testing::LogRecorder log;
  std::shared_ptr<SimulatedSpeechRecognizer> english;
};

TEST_F(CompletionTest, AResultThatArrivesWhileTheKeyIsHeldWaitsForTheRelease) {
  auto m = makeReady();
  Peer peer(*m);
  peer.beginPushToTalk(Mode::dictation);
  english->latestTask()->deliverError(kRecognizerFault);
  executor.runUntilIdle();
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_TRUE(m->overlayController().state().state().is(C::processing));
  ASSERT_TRUE(peer.deferredPushToTalkCompletion());
  EXPECT_FALSE(peer.activeRecognitionEngine());
  EXPECT_FALSE(peer.routeMonitorTask() || peer.cloudTargetMonitorTask());
  // The safety limit keeps running while the key is down.
  EXPECT_TRUE(peer.dictationTimeoutTask());
  EXPECT_TRUE(peer.handOffs().empty());

  peer.endPushToTalk(Mode::dictation);
  EXPECT_FALSE(peer.deferredPushToTalkCompletion());
  EXPECT_FALSE(peer.dictationTimeoutTask());
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("The recognizer stopped."));
  executor.advance(600s);
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("The recognizer stopped."));
}

TEST_F(CompletionTest, ADeferredTextIsProcessedOnRelease) {
  auto m = makeReady();
  Peer peer(*m);
  peer.beginPushToTalk(Mode::dictation);
  Peer::SessionSnapshot session;
  session.localeIdentifier = "en-US";
  session.fidelityMode = VoiceFidelityMode::raw;
  peer.deferredPushToTalkCompletion() = Peer::DeferredPushToTalkCompletion{std::string("kept for later"), session};
  m->speechService()->cancel();
  peer.activeRecognitionEngine().reset();
  peer.sessionState() = VoiceSessionState::Processing{};
  peer.endPushToTalk(Mode::dictation);
  ASSERT_EQ(peer.handOffs().size(), 1u);
  EXPECT_EQ(std::get<Peer::FinalizeHandOff>(peer.handOffs()[0]).text, "kept for later");
}

TEST_F(CompletionTest, AReleaseWithNothingSaidEndsReadyWithTheNoSpeechNotice) {
  auto m = makeReady();
  Peer peer(*m);
  m->setRouteGuardEnabled(false);
  peer.beginPushToTalk(Mode::dictation);
  peer.endPushToTalk(Mode::dictation);
  ASSERT_TRUE(m->sessionState().is(C::processing));
  // The recognizer never sends a final result: its own time-out ends the wait.
  executor.advance(finalizationWait());
  const std::string message = "No speech detected — speak and try again";
  EXPECT_EQ(m->sessionState(), VoiceSessionState::Ready{});
  EXPECT_EQ(m->detailMessage(), message);
  EXPECT_EQ(m->rawTranscript(), "");
  EXPECT_EQ(m->finalTranscript(), "");
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_FALSE(peer.usageSessionID());
  EXPECT_EQ(peer.pendingTarget(), nullptr);
  EXPECT_TRUE(peer.handOffs().empty());
  EXPECT_EQ(m->overlayController().state().transcript(), message);
  EXPECT_TRUE(m->overlayController().state().state().is(C::ready));
  EXPECT_THAT(lines("VoiceSession"),
              ::testing::Contains("completion_failure disposition=noSpeech domain=KivVoice.VoiceRecognitionError code=7"));
  // Up as long as its title ("Dictation complete") and the notice take to read, at 15 characters
  // a second after the first.
  const int restores = peer.clickLauncherRestores();
  executor.advance(durationFromSeconds(1 + (19.0 + 40) / 15));
  EXPECT_EQ(peer.clickLauncherRestores(), restores + 1);
}

TEST_F(CompletionTest, HardFailuresOfEitherEngineFailTheSessionWithTheirOwnText) {
  {
    SCOPED_TRACE("the Whisper runtime cannot load its model");
    useWhisper();
    auto m = makeReady();
    Peer peer(*m);
    m->startDictation();
    speakStopAndTranscribe(*m);
    // The try started at the release fails; the whole recording would load the same file
    // again, so it is not asked.
    ASSERT_EQ(whisperEngine->transcriptions.size(), 1u);
    whisperEngine->finishTranscription(std::unexpected(WhisperInferenceError::ModelLoadFailed{}));
    executor.runUntilIdle();
    EXPECT_TRUE(whisperEngine->transcriptions.empty());
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(
                                     WhisperInferenceError(WhisperInferenceError::ModelLoadFailed{}).errorDescription()));
    EXPECT_EQ(peer.pendingTarget(), nullptr);
    EXPECT_THAT(lines("VoiceSession"),
                ::testing::Contains("completion_failure disposition=hardFailure domain=KivVoice.WhisperInferenceError "
                                    "code=2"));
    whisperModels.files.clear();
  }
  {
    SCOPED_TRACE("the native worker times out");
    nativeASR.engine = "Parakeet";
    nativeASR.ready = "/models/parakeet";
    nativeASR.answer = std::unexpected(PlatformError{"KivVoice.NativeASRError", 4, "The speech worker timed out."});
    auto m = makeReady();
    m->setSelectedLanguageIdentifier("ja-JP");
    m->startDictation();
    speakStopAndTranscribe(*m);
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("The speech worker timed out."));
    EXPECT_FALSE(whisperService.isActive());
  }
}

TEST_F(CompletionTest, ATranscriptIsCutToItsFirst16000Scalars) {
  auto m = makeReady();
  Peer peer(*m);
  Peer::SessionSnapshot session;
  session.localeIdentifier = "ja-JP";
  session.fidelityMode = VoiceFidelityMode::raw;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "あ";
  peer.processRecognition(text, session);
  EXPECT_EQ(scalarCount(m->rawTranscript()), 16000u);
  EXPECT_EQ(m->liveTranscript(), m->rawTranscript());
  ASSERT_EQ(peer.handOffs().size(), 1u);
  EXPECT_EQ(scalarCount(std::get<Peer::FinalizeHandOff>(peer.handOffs()[0]).text), 16000u);
}

TEST_F(CompletionTest, ASpokenEmojiAloneIsFinalizedAsAnEmptyTextWithItsEmoji) {
  auto m = makeReady();
  Peer peer(*m);
  Peer::SessionSnapshot session;
  session.localeIdentifier = "ja-JP";
  session.emojiCommandsEnabled = true;
  session.messageStyle = VoiceMessageStyle::chat;
  peer.processRecognition(std::string("笑顔の絵文字"), session);
  ASSERT_EQ(peer.handOffs().size(), 1u);
  EXPECT_EQ(std::get<Peer::FinalizeHandOff>(peer.handOffs()[0]).text, "");
  EXPECT_EQ(std::get<Peer::FinalizeHandOff>(peer.handOffs()[0]).presentation,
            (VoiceMessagePresentation{VoiceMessageStyle::chat, std::string("\U0001F60A")}));
  // Nothing ran through the deterministic steps.
  EXPECT_TRUE(lines("Latency").empty());
}

TEST_F(CompletionTest, ThePipelinesByFidelityModeWithTheirReportsAndLatencyLines) {
  struct Case {
    const char* name;
    VoiceFidelityMode fidelity;
    VoiceTranslationTarget target;
    VoiceMessageStyle style;
    std::string customInstructions;
    Peer::HandOff expected;
    std::vector<std::string> latency;  // the lines after "speech_final"
    bool reportPublished;
  };
  const std::string text = "um hello team, see https://example.com/a";
  const std::string rules = "hello => hi\nbroken line";
  const std::vector<Case> cases = {
      {"raw keeps every word",
       VoiceFidelityMode::raw, VoiceTranslationTarget::none, VoiceMessageStyle::unchanged, "",
       Peer::FinalizeHandOff{"um hi team, see https://example.com/a", VoiceFidelityMode::raw, {}},
       {"finalization_plan=immediateDeterministic generative_wait=false", "stage=deterministic_cleanup elapsed_ms=0.0",
        "stage=text_ready elapsed_ms=250.0", "stage=insertion elapsed_ms=0.0", "stage=release_to_inserted elapsed_ms=250.0"},
       true},
      {"clean removes fillers",
       VoiceFidelityMode::clean, VoiceTranslationTarget::none, VoiceMessageStyle::unchanged, "",
       Peer::FinalizeHandOff{"hi team, see https://example.com/a", VoiceFidelityMode::clean, {}},
       {"finalization_plan=immediateDeterministic generative_wait=false", "stage=deterministic_cleanup elapsed_ms=0.0",
        "stage=text_ready elapsed_ms=250.0", "stage=insertion elapsed_ms=0.0", "stage=release_to_inserted elapsed_ms=250.0"},
       true},
      {"clean with a target of the same language does not translate",
       VoiceFidelityMode::clean, VoiceTranslationTarget::english, VoiceMessageStyle::unchanged, "",
       Peer::FinalizeHandOff{"hi team, see https://example.com/a", VoiceFidelityMode::clean, {}},
       {"finalization_plan=immediateDeterministic generative_wait=false", "stage=deterministic_cleanup elapsed_ms=0.0",
        "stage=text_ready elapsed_ms=250.0", "stage=insertion elapsed_ms=0.0", "stage=release_to_inserted elapsed_ms=250.0"},
       true},
      {"clean with another language translates",
       VoiceFidelityMode::clean, VoiceTranslationTarget::japanese, VoiceMessageStyle::unchanged, "",
       Peer::TranslationHandOff{"hi team, see https://example.com/a", "en-US", "ja-JP", VoiceFidelityMode::clean},
       {"finalization_plan=awaitTranslation generative_wait=true", "stage=deterministic_cleanup elapsed_ms=0.0"},
       true},
      {"polished hands the cleaned text to the rewrite with its instructions",
       VoiceFidelityMode::polished, VoiceTranslationTarget::japanese, VoiceMessageStyle::business, "Keep it short.",
       Peer::PolishHandOff{"hi team, see https://example.com/a", "en-US",
                           "Use polite, concise business Japanese. Preserve meaning. Do not add greetings, apologies, "
                           "emoji, exclamation marks, facts, or commitments.\nKeep it short.",
                           1, 1, false, VoiceTranslationTarget::japanese},
       {"finalization_plan=awaitPolishAndTranslation generative_wait=true",
        "stage=deterministic_cleanup_before_polish elapsed_ms=0.0"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = makeReady();
    Peer peer(*m);
    m->setFidelityMode(c.fidelity);
    m->setTranslationTarget(c.target);
    m->setMessageStyle(c.style);
    m->setMessageStyleLineOnly(false);
    m->setCustomInstructionsText(c.customInstructions);
    m->setReplacementRulesText(rules);
    const auto before = log.records().size();
    m->toggleDictation();
    m->toggleDictation();
    executor.advance(250ms);
    english->latestTask()->deliverFinal(text);
    executor.runUntilIdle();

    ASSERT_EQ(peer.handOffs().size(), 1u);
    EXPECT_EQ(peer.handOffs()[0], c.expected);
    std::vector<std::string> latency;
    const auto records = log.records();
    for (std::size_t i = before; i < records.size(); ++i) {
      if (records[i].category == "Latency") latency.push_back(records[i].message);
    }
    std::vector<std::string> expected{"stage=speech_final elapsed_ms=250.0"};
    expected.insert(expected.end(), c.latency.begin(), c.latency.end());
    EXPECT_EQ(latency, expected);
    EXPECT_EQ(m->rawTranscript(), text);
    if (c.reportPublished) {
      EXPECT_EQ(m->meaningLockReport(), (VoiceMeaningLockReport{1, 1, 1, false, VoiceMeaningLockAIDecision::notUsed}));
    } else {
      EXPECT_EQ(m->meaningLockReport(), VoiceMeaningLockReport{});
    }
  }
}

TEST_F(CompletionTest, ADetectedLanguageIsPublishedAndCarriedIntoProcessing) {
  useWhisper();
  auto m = makeReady();
  Peer peer(*m);
  m->setInputLanguageMode(VoiceInputLanguageMode::automatic);
  m->setTranslationTarget(VoiceTranslationTarget::english);
  m->startDictation();
  speakStopAndTranscribe(*m);
  ASSERT_EQ(whisperEngine->transcriptions.size(), 1u);
  EXPECT_EQ(whisperEngine->transcriptions[0].language, "auto");
  whisperEngine->finishTranscription(WhisperTranscription{"こんにちは", "ja", WhisperLanguageDetection{"ja", 0.4f, true, false}});
  executor.runUntilIdle();
  EXPECT_EQ(m->detectedInputLanguageIdentifier(), "ja-JP");
  EXPECT_TRUE(m->detectedLanguageNeedsReview());
  EXPECT_EQ(m->overlayController().state().detectedLanguageName(),
            VoiceLocaleOption::option("ja-JP")->localizedName(locale));
  ASSERT_EQ(peer.handOffs().size(), 1u);
  const auto& translation = std::get<Peer::TranslationHandOff>(peer.handOffs()[0]);
  EXPECT_EQ(translation.sourceLocaleIdentifier, "ja-JP");
  EXPECT_EQ(translation.targetLocaleIdentifier, "en-US");

  // The next start forgets the detection.
  m->startDictation();
  EXPECT_FALSE(m->detectedInputLanguageIdentifier());
  EXPECT_FALSE(m->detectedLanguageNeedsReview());
  EXPECT_FALSE(m->overlayController().state().detectedLanguageName());
}

TEST_F(CompletionTest, CleanupLanguageAndSameLanguageCompareLanguageCodesOnly) {
  EXPECT_EQ(Peer::cleanupLanguage("ja-JP"), VoiceLanguage::japanese);
  EXPECT_EQ(Peer::cleanupLanguage("ja_JP"), VoiceLanguage::japanese);
  EXPECT_EQ(Peer::cleanupLanguage("en-AU"), VoiceLanguage::english);
  EXPECT_EQ(Peer::cleanupLanguage("de-DE"), VoiceLanguage::other);
  EXPECT_EQ(Peer::cleanupLanguage("auto"), VoiceLanguage::other);
  EXPECT_EQ(Peer::cleanupLanguage(""), VoiceLanguage::other);
  EXPECT_TRUE(Peer::sameLanguage("en-US", "en-AU"));
  EXPECT_FALSE(Peer::sameLanguage("zh-CN", "ja-JP"));
  EXPECT_TRUE(Peer::sameLanguage("", ""));
  EXPECT_FALSE(Peer::sameLanguage("", "en-US"));
}

TEST_F(CompletionTest, TheFieldOfANetworkCaptureIsVerifiedAtOnceAndEveryQuarterSecond) {
  auto m = makeReady();
  Peer peer(*m);
  m->setOnDeviceOnly(false);
  m->toggleDictation();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  const auto atStart = insertion->verified.size();  // the check before capture
  executor.runUntilIdle();
  EXPECT_EQ(insertion->verified.size(), atStart + 1);
  executor.advance(249ms);
  EXPECT_EQ(insertion->verified.size(), atStart + 1);
  executor.advance(1ms);
  EXPECT_EQ(insertion->verified.size(), atStart + 2);

  // The user focuses a password field: the next check ends the capture.
  insertion->verification = std::unexpected(TextInsertionServiceError::SecureOrProtectedField{});
  const auto task = english->latestTask();
  executor.advance(250ms);
  EXPECT_EQ(m->sessionState(),
            VoiceSessionState::failed("Apple network recognition stopped because the verified non-sensitive target "
                                      "changed or could no longer be confirmed."));
  EXPECT_TRUE(task->isCancelled());
  EXPECT_FALSE(m->speechService()->isActive());
  EXPECT_EQ(peer.pendingTarget(), nullptr);
  // The cancelled engine reports nothing more.
  task->deliverFinal("too late");
  executor.advance(10s);
  EXPECT_TRUE(peer.handOffs().empty());
  EXPECT_TRUE(m->sessionState().is(C::failed));
}

TEST_F(CompletionTest, TheSafetyLimitEndsACaptureOrAHeldResultAfter600Seconds) {
  {
    SCOPED_TRACE("a toggle-started capture left running");
    auto m = makeReady();
    Peer peer(*m);
    m->toggleDictation();
    const auto task = english->latestTask();
    executor.advance(599999ms);
    EXPECT_TRUE(m->sessionState().is(C::listening));
    executor.advance(1ms);
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("Dictation stopped after the 10-minute safety limit."));
    EXPECT_TRUE(task->isCancelled());
    EXPECT_FALSE(peer.usageSessionID());
  }
  {
    SCOPED_TRACE("the key held after the recognizer finished");
    auto m = makeReady();
    Peer peer(*m);
    peer.beginPushToTalk(Mode::dictation);
    english->latestTask()->deliverError(kRecognizerFault);
    executor.runUntilIdle();
    ASSERT_TRUE(peer.deferredPushToTalkCompletion());
    executor.advance(600s);
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("Dictation stopped after the 10-minute safety limit."));
    EXPECT_FALSE(peer.deferredPushToTalkCompletion());
    peer.endPushToTalk(Mode::dictation);
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("Dictation stopped after the 10-minute safety limit."));
  }
  {
    SCOPED_TRACE("a released capture is processed, not limited");
    auto m = makeReady();
    m->toggleDictation();
    m->toggleDictation();
    executor.advance(600s);
    EXPECT_TRUE(m->sessionState().is(C::ready));  // the recognizer's own time-out: no speech
  }
}

TEST_F(CompletionTest, AnOnDeviceCaptureRunsNoFieldMonitorAndTheGuardOffRunsNoRouteMonitor) {
  auto m = makeReady();
  Peer peer(*m);
  m->toggleDictation();
  EXPECT_FALSE(peer.cloudTargetMonitorTask());
  EXPECT_FALSE(peer.routeMonitorTask());
  // Switching the guard on during a capture waits for the next start.
  m->setRouteGuardEnabled(true);
  executor.advance(1s);
  EXPECT_TRUE(m->sessionState().is(C::listening));
  EXPECT_FALSE(peer.routeMonitorTask());
}

TEST_F(CompletionTest, TheRouteIsCheckedAtTheStartAndEveryThreeTenthsOfASecond) {
  auto m = makeReady();
  Peer peer(*m);
  m->setRouteGuardEnabled(true);
  m->toggleDictation();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  ASSERT_TRUE(m->currentRoute());
  EXPECT_EQ(m->currentRoute()->input.name, "Built-in Microphone");
  EXPECT_TRUE(peer.routeMonitorTask());

  // AirPods become both microphone and output during the capture.
  audioRoute = route(true, true);
  const auto task = english->latestTask();
  executor.advance(299ms);
  EXPECT_TRUE(m->sessionState().is(C::listening));
  executor.advance(1ms);
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed("AirPods Route Guard stopped dictation because the audio "
                                                         "route changed to a Bluetooth microphone."));
  EXPECT_TRUE(task->isCancelled());
  EXPECT_FALSE(m->speechService()->isActive());
  EXPECT_TRUE(m->bluetoothInputOutputActive());
  EXPECT_FALSE(peer.routeMonitorTask());
}

// The stop says why: a route that cannot be verified, or a sound server that went away (which
// the route check often notices before the capture does).
TEST_F(CompletionTest, AnUnreadableRouteEndsTheCaptureAndKeepsTheReason) {
  namespace ap = audio_property;
  struct Case {
    const char* name;
    std::int32_t status;  // of the default input's read; 0: no default input at all
    const char* message;
  };
  const Case cases[] = {
      {"no default input", 0, "AirPods Route Guard could not verify the audio route, so dictation stopped."},
      {"a device read fails", ap::statusBadObject,
       "AirPods Route Guard could not verify the audio route, so dictation stopped."},
      {"the sound server is out of reach", ap::statusServiceUnreachable,
       "Dictation stopped because the sound server went away."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audioRoute = route(false, false);
    auto m = makeReady();
    m->setRouteGuardEnabled(true);
    m->toggleDictation();
    ASSERT_TRUE(m->sessionState().is(C::listening));
    if (c.status == 0)
      audioRoute.setDefaultInput(0);
    else
      audioRoute.setData({ap::systemObject, ap::defaultInputDevice, ap::scopeGlobal}, {c.status, {}});
    const auto task = english->latestTask();
    executor.advance(300ms);
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(c.message));
    EXPECT_FALSE(m->routeInspectionMessage().empty());
    EXPECT_TRUE(task->isCancelled());
  }
}

TEST_F(CompletionTest, BluetoothMicrophoneAndOutputRefuseTheStartOnEveryEngine) {
  const std::string refusal =
      "AirPods Route Guard stopped dictation because a Bluetooth microphone could reduce playback quality. Select "
      "the Mac microphone first.";
  audioRoute = route(true, true);
  {
    SCOPED_TRACE("on-device: checked once the engine runs, then cancelled");
    auto m = makeReady();
    m->setRouteGuardEnabled(true);
    m->startDictation();
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(refusal));
    EXPECT_TRUE(english->latestTask()->isCancelled());
    EXPECT_EQ(audioEngine.tap(0), nullptr);
  }
  {
    SCOPED_TRACE("network: checked before any audio flows");
    auto m = makeReady();
    m->setRouteGuardEnabled(true);
    m->setOnDeviceOnly(false);
    m->startDictation();
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(refusal));
    EXPECT_EQ(audioEngine.tap(0), nullptr);
    EXPECT_EQ(insertion->verified.size(), 1u);
  }
  {
    SCOPED_TRACE("Whisper");
    useWhisper();
    auto m = makeReady();
    m->setRouteGuardEnabled(true);
    m->startDictation();
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(refusal));
    EXPECT_FALSE(whisperService.isActive());
    whisperModels.files.clear();
  }
  {
    SCOPED_TRACE("a Bluetooth microphone alone is allowed");
    audioRoute = route(true, false);
    auto m = makeReady();
    m->setRouteGuardEnabled(true);
    m->startDictation();
    EXPECT_TRUE(m->sessionState().is(C::listening));
  }
}

TEST_F(CompletionTest, CancelAndClear) {
  struct Case {
    const char* name;
    std::function<void(VoiceAppModel&, Peer&)> arrange;
    std::function<void(VoiceAppModel&)> act;
    VoiceSessionState state;
    std::string message;
    bool captureEnded;  // the engine was cancelled and nothing of it arrives
  };
  const std::string finishing =
      "The confirmed action is finishing. KivVoice will not interrupt it or start another voice session.";
  auto listening = [](VoiceAppModel& m, Peer&) { m.toggleDictation(); };
  auto cancel = [](VoiceAppModel& m) { m.cancelDictation(); };
  auto clear = [](VoiceAppModel& m) { m.clearTranscript(); };
  const std::vector<Case> cases = {
      {"cancel a dictation", listening, cancel, VoiceSessionState::Idle{}, "Dictation canceled.", true},
      {"cancel a spoken command",
       [](VoiceAppModel&, Peer& p) { p.beginPushToTalk(Mode::conductor); }, cancel, VoiceSessionState::Idle{},
       "Action cancelled. Nothing was run.", true},
      {"cancel while processing",
       [](VoiceAppModel& m, Peer&) {
         m.toggleDictation();
         m.toggleDictation();
       },
       cancel, VoiceSessionState::Idle{}, "Dictation canceled.", true},
      {"clear while processing",
       [](VoiceAppModel& m, Peer&) {
         m.toggleDictation();
         m.toggleDictation();
       },
       clear, VoiceSessionState::Idle{}, "", true},
      {"cancel during a confirmed action",
       [&](VoiceAppModel& m, Peer& p) {
         m.toggleDictation();
         p.isConductorConfirmationInFlight() = true;
       },
       cancel, VoiceSessionState::Listening{}, finishing, false},
      {"clear during a confirmed action",
       [&](VoiceAppModel& m, Peer&) {
         m.toggleDictation();
         conductor.executing = true;
       },
       clear, VoiceSessionState::Listening{}, finishing, false},
      {"cancel during an insertion",
       [](VoiceAppModel&, Peer& p) {
         p.sessionState() = VoiceSessionState::Processing{};
         p.isInsertionInFlight() = true;
         p.finalTranscript() = "sent";
       },
       cancel, VoiceSessionState::Processing{}, "Secure insertion is finishing. KivVoice will not interrupt or retry it.",
       false},
      {"clear during an insertion",
       [](VoiceAppModel&, Peer& p) {
         p.sessionState() = VoiceSessionState::Processing{};
         p.isInsertionInFlight() = true;
         p.finalTranscript() = "sent";
       },
       clear, VoiceSessionState::Idle{}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conductor.executing = false;
    auto m = makeReady();
    Peer peer(*m);
    c.arrange(*m, peer);
    const auto task = english->latestTask();
    const int clears = conductor.clears;
    const int undos = insertion->discardedUndos;
    c.act(*m);
    EXPECT_EQ(m->sessionState(), c.state);
    EXPECT_EQ(m->detailMessage(), c.message);
    // Every cancel and clear forgets the held key.
    EXPECT_FALSE(peer.activePushToTalkMode());
    EXPECT_EQ(peer.pushToTalkReducer(), PushToTalkReducer());
    if (c.captureEnded) {
      EXPECT_TRUE(task->isCancelled());
      EXPECT_FALSE(m->speechService()->isActive());
      EXPECT_FALSE(peer.activeRecognitionEngine());
      EXPECT_FALSE(peer.usageSessionID());
      EXPECT_FALSE(peer.routeMonitorTask() || peer.cloudTargetMonitorTask() || peer.dictationTimeoutTask());
      EXPECT_EQ(m->interactionMode(), Mode::dictation);
      EXPECT_EQ(m->rawTranscript(), "");
      EXPECT_GT(conductor.clears, clears);
      task->deliverFinal("too late");
      executor.advance(700s);
      EXPECT_TRUE(peer.handOffs().empty());
      EXPECT_EQ(m->sessionState(), c.state);
    }
    if (std::string(c.name) == "clear during an insertion") {
      EXPECT_EQ(m->finalTranscript(), "");
      EXPECT_EQ(insertion->discardedUndos, undos + 1);
    }
    if (std::string(c.name) == "cancel during an insertion") {
      EXPECT_EQ(m->finalTranscript(), "sent");
    }
  }
}

TEST_F(CompletionTest, ClearEndsALocalSessionWhoseTranscriptionNeverReturns) {
  useWhisper();
  auto m = makeReady();
  Peer peer(*m);
  m->startDictation();
  speakStopAndTranscribe(*m);
  ASSERT_EQ(whisperEngine->transcriptions.size(), 1u);
  ASSERT_TRUE(m->sessionState().is(C::processing));
  m->clearTranscript();
  EXPECT_TRUE(m->sessionState().is(C::idle));
  EXPECT_FALSE(whisperService.isActive());
  EXPECT_TRUE(whisperEngine->transcriptions[0].cancellation->isCancelled());
  whisperEngine->finishTranscription(WhisperTranscription{"late", "en", std::nullopt});
  executor.runUntilIdle();
  EXPECT_TRUE(peer.handOffs().empty());
  EXPECT_TRUE(m->sessionState().is(C::idle));
}

TEST_F(CompletionTest, CancelClosesAnOpenReviewWindow) {
  auto m = makeReady();
  Peer peer(*m);
  int dismissed = 0;
  m->dismissActionReviewWindow = [&] { ++dismissed; };
  peer.isActionReviewPresented() = true;
  m->cancelDictation();
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(m->isActionReviewPresented());
  EXPECT_TRUE(peer.actionReviewFocusRestoreTask());
}

TEST_F(CompletionTest, LatencyLinesCarryOneDecimalWithADot) {
  EXPECT_EQ(Peer::latencyLine("text_ready", 1'000, 1'000 + 1'234'567), "stage=text_ready elapsed_ms=1.2");
  EXPECT_EQ(Peer::latencyLine("speech_final", 5, 5), "stage=speech_final elapsed_ms=0.0");
  EXPECT_EQ(Peer::latencyLine("insert", 0, 12'345'678'901), "stage=insert elapsed_ms=12345.7");
}

TEST_F(CompletionTest, InsertionFailureCodes) {
  using E = TextInsertionServiceError;
  const std::pair<E, const char*> cases[] = {
      {E::AccessibilityOperationFailed{"read", -25200}, "accessibility_operation"},
      {E::AccessibilityPermissionRequired{}, "accessibility_permission"},
      {E::NoFocusedElement{}, "no_focused_element"},
      {E::FocusedTargetChanged{}, "focused_target_changed"},
      {E::SecureOrProtectedField{}, "secure_or_protected_field"},
      {E::SecurityStatusUnavailable{}, "security_status_unavailable"},
      {E::SelectedTextInsertionUnsupported{}, "unsupported_target"},
      {E::InvalidText{}, "invalid_text"},
      {E::TextTooLarge{}, "text_too_large"},
      {E::ClipboardWriteFailed{}, "clipboard_write_failed"},
      {E::NoSafeUndoAvailable{}, "no_safe_undo"},
      {E::PasteKeystrokeNotGranted{}, "paste_keystroke_not_granted"},
      {E::PasteTakenTwice{}, "paste_taken_twice"},
      {E::InputMethodHelperNotEnabled{}, "input_method_helper_not_enabled"},
      {E::ClipboardSaveFailed{}, "clipboard_save_failed"},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(Peer::insertionFailureCode(error), code);
}

}  // namespace
}  // namespace kiv
