#include "KivVeskVoice/Whisper/WhisperRecognitionService.h"
#include "KivVeskVoice/Whisper/WhisperSessionStartDecision.h"
#include "KivVeskVoice/Whisper/tests/ScriptedWhisperRuntime.h"
#include "KivVeskVoice/Whisper/tests/WhisperTestSpeech.h"
#include "common/ManualExecutor.h"
#include "common/tests/LogRecorder.h"
#include "platform/sim/SimulatedAudioEngine.h"
#include "platform/sim/SimulatedCapturePermissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using E = VoiceRecognitionError;
using Status = CapturePermissions::Status;
using Result = WhisperRecognitionService::Result;
using testing::enqueueSpeech;

const std::filesystem::path modelA = "/models/ggml-small.bin";
const std::filesystem::path modelB = "/models/ggml-large-v3-turbo.bin";

class WhisperRecognitionServiceTest : public ::testing::Test {
 protected:
  std::expected<void, VoiceRecognitionError> start(std::string_view locale = "en-US",
                                                   WhisperRecognitionService::Transcriber transcriber = {},
                                                   WhisperRecognitionService::BeforeCapture beforeCapture = {},
                                                   std::vector<std::string> preferred = {}) {
    return service.start(modelA, locale, {"Kubernetes", "gRPC"}, preferred, beforeCapture, std::move(transcriber),
                         [this](Result result) {
                           // The service is idle by the time its completion runs.
                           EXPECT_FALSE(service.isActive());
                           completions.push_back(std::move(result));
                         });
  }
  // Speaks, releases the key and lets the tail run out.
  void speakAndStop(double seconds) {
    enqueueSpeech(engine, seconds);
    engine.play();
    service.stop();
    executor.advance(durationFromSeconds(WhisperRecognitionService::stopTailSeconds));
  }
  std::vector<std::string> classifications() const {
    std::vector<std::string> result;
    for (const LogRecord& record : log.records()) {
      if (record.category != "WhisperCapture") continue;
      result.push_back(record.message.substr(record.message.find("classification=") + 15));
    }
    return result;
  }
  // Ends, as the runtime would, every pending transcription the service has cancelled, and
  // says how many there were.
  std::size_t finishCancelledTranscriptions() {
    std::size_t count = 0;
    while (!runtime->transcriptions.empty() && runtime->transcriptions.front().cancellation->isCancelled()) {
      runtime->finishTranscription(std::unexpected(WhisperInferenceError::Cancelled{}));
      ++count;
    }
    return count;
  }
  void expectNoCaptureLeft() {
    EXPECT_EQ(engine.tap(0), nullptr);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(service.isActive());
  }

  testing::LogRecorder log;
  ManualExecutor executor;
  SimulatedAudioEngine engine{{48000, 1}};
  SimulatedCapturePermissions permissions;
  std::shared_ptr<testing::ScriptedWhisperRuntime> runtime = std::make_shared<testing::ScriptedWhisperRuntime>();
  WhisperRecognitionService service{executor, engine, permissions, runtime};
  std::vector<Result> completions;
};

TEST_F(WhisperRecognitionServiceTest, RefusesToStartInOrderAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::string locale;
    Status microphone;
    AudioFormat format;
    E expected;
  };
  const Case cases[] = {
      {"unknown locale before the permission", "zz-ZZ", Status::denied, {48000, 1}, E::OnDeviceRecognitionUnavailable{}},
      {"automatic skips the locale table", "auto", Status::denied, {8000, 1}, E::MicrophonePermissionRequired{}},
      {"undecided counts as not authorized", "automatic", Status::notDetermined, {48000, 1},
       E::MicrophonePermissionRequired{}},
      {"rate below 16 kHz", "en-US", Status::authorized, {8000, 1}, E::MicrophoneUnavailable{}},
      {"no channels (no server, no source)", "en-US", Status::authorized, {0, 0}, E::MicrophoneUnavailable{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    permissions.setMicrophoneStatus(c.microphone);
    engine.setInputFormat(c.format);
    auto started = start(c.locale);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.expected);
    expectNoCaptureLeft();
    EXPECT_EQ(engine.startCount(), 0);
  }
  EXPECT_EQ(permissions.microphonePromptCount(), 0);
  EXPECT_TRUE(runtime->loads.empty());

  // A second start leaves the running session untouched.
  permissions.setMicrophoneStatus(Status::authorized);
  engine.setInputFormat({48000, 1});
  ASSERT_TRUE(start());
  auto second = start();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), E::AlreadyRunning{});
  EXPECT_NE(engine.tap(0), nullptr);
  EXPECT_EQ(engine.doubleInstallCount(), 0);
  speakAndStop(1);
  EXPECT_EQ(runtime->transcriptions.size(), 1u);
}

TEST_F(WhisperRecognitionServiceTest, ACheckOrEngineFailureBecomesCaptureFailedAndUndoesTheCapture) {
  int checks = 0;
  auto refusing = [&]() -> std::expected<void, PlatformError> {
    ++checks;
    EXPECT_NE(engine.tap(0), nullptr);  // the microphone is claimed before the check
    return std::unexpected(PlatformError{"TextInsertion", 3, "The focused field changed."});
  };
  auto refused = start("en-US", {}, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), E::CaptureFailed{"The focused field changed."});
  EXPECT_EQ(checks, 1);
  expectNoCaptureLeft();

  engine.setStartError(PlatformError{"PulseAudio", 6, "Connection refused"});
  auto failed = start();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), E::CaptureFailed{"Connection refused"});
  expectNoCaptureLeft();

  executor.advance(10s);
  EXPECT_TRUE(completions.empty());
  engine.setStartError(std::nullopt);
  EXPECT_TRUE(start());
}

TEST_F(WhisperRecognitionServiceTest, TranscribesTheConditionedCaptureWithTheRuntime) {
  ASSERT_TRUE(start("en-US", {}, {}, {"en", "ja"}));
  // The model starts loading while the user speaks.
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Loading{modelA}));
  ASSERT_EQ(runtime->loads.size(), 1u);
  runtime->finishLoad();
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Ready{modelA}));

  enqueueSpeech(engine, 1.0);
  engine.play();
  service.stop();
  // What the release had is on its way to the runtime while the tail records.
  ASSERT_EQ(runtime->transcriptions.size(), 1u);
  EXPECT_NEAR(runtime->transcriptions.front().samples.size(), 16000 * 1.0, 400);
  // Audio keeps flowing during the tail; the capture ends only after 0.24 s.
  enqueueSpeech(engine, 0.2);
  engine.play();
  executor.advance(239ms);
  EXPECT_NE(engine.tap(0), nullptr);
  EXPECT_EQ(runtime->transcriptions.size(), 1u);
  executor.advance(1ms);
  EXPECT_EQ(engine.tap(0), nullptr);
  EXPECT_FALSE(engine.isRunning());
  EXPECT_TRUE(service.isActive());  // transcribing
  // Speech in the tail: the early try is cancelled, and the whole recording goes instead.
  EXPECT_EQ(finishCancelledTranscriptions(), 1u);
  ASSERT_EQ(runtime->transcriptions.size(), 1u);

  const auto& call = runtime->transcriptions.front();
  EXPECT_EQ(call.modelURL, modelA);
  EXPECT_EQ(call.language, "en");
  EXPECT_EQ(call.preferredLanguages, (std::vector<std::string>{"en", "ja"}));
  EXPECT_EQ(call.initialPrompt, "Kubernetes, gRPC");
  EXPECT_NEAR(call.samples.size(), 16000 * 1.2, 400);
  // Conditioned: a 0.1 tone (RMS 0.07) is never lowered, a DC-free signal stays centred.
  float peak = 0;
  for (float v : call.samples) peak = std::max(peak, std::abs(v));
  EXPECT_NEAR(peak, 0.1f, 0.01f);
  EXPECT_TRUE(completions.empty());

  const WhisperLanguageDetection detection{"en", 0.9f, false, false};
  runtime->finishTranscription(WhisperTranscription{"  as decoded ", "en", detection});
  ASSERT_EQ(completions.size(), 1u);
  ASSERT_TRUE(completions[0]);
  EXPECT_EQ(*completions[0], (WhisperRecognitionResult{"  as decoded ", "en-US", detection}));
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Ready{modelA}));
  EXPECT_THAT(classifications(), ::testing::ElementsAre("inference_started", "success"));

  // One line per outcome in the exact format, figures only.
  const std::regex line(R"(sample_count=\d+ duration_ms=\d+\.\d rms=\d\.\d{6} peak=\d\.\d{6} classification=[a-z_]+)");
  for (const LogRecord& record : log.records()) {
    if (record.category != "WhisperCapture") continue;
    EXPECT_EQ(record.level, LogLevel::info);
    EXPECT_TRUE(std::regex_match(record.message, line)) << record.message;
    EXPECT_EQ(record.message.find("decoded"), std::string::npos);
  }
}

TEST_F(WhisperRecognitionServiceTest, WithASilentTailTheTranscriptionStartedAtTheReleaseIsTheSessions) {
  for (bool answersInTheTail : {true, false}) {
    SCOPED_TRACE(answersInTheTail ? "answered during the tail" : "answered after it");
    completions.clear();
    ASSERT_TRUE(start());
    if (!runtime->loads.empty()) runtime->finishLoad();
    // The user stops speaking a moment before the release, as people do.
    enqueueSpeech(engine, 1.0);
    engine.enqueueBuffers(5, 0.0f);
    engine.play();
    service.stop();
    ASSERT_EQ(runtime->transcriptions.size(), 1u);
    // The tail brings only silence.
    engine.enqueueBuffers(11, 0.0f);
    engine.play();
    if (answersInTheTail) runtime->finishTranscription(WhisperTranscription{"early", "en", std::nullopt});
    executor.advance(239ms);
    // Never before the tail has shown that nothing more was said.
    EXPECT_TRUE(completions.empty());
    executor.advance(1ms);
    EXPECT_EQ(engine.tap(0), nullptr);
    if (!answersInTheTail) {
      EXPECT_TRUE(completions.empty());
      runtime->finishTranscription(WhisperTranscription{"early", "en", std::nullopt});
    }
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_TRUE(completions[0]);
    EXPECT_EQ(completions[0]->text, "early");
    EXPECT_TRUE(runtime->transcriptions.empty());  // asked once
    executor.runUntilIdle();
    EXPECT_TRUE(runtime->transcriptions.empty());
  }
  EXPECT_THAT(classifications(),
              ::testing::ElementsAre("inference_started", "success", "inference_started", "success"));
}

TEST_F(WhisperRecognitionServiceTest, StopIsOnceAndCancelInTheTailEndsWithoutCompletion) {
  ASSERT_TRUE(start());
  enqueueSpeech(engine, 1.0);
  engine.play();
  service.stop();
  executor.advance(200ms);
  service.stop();  // does not restart the tail
  executor.advance(40ms);
  EXPECT_EQ(runtime->transcriptions.size(), 1u);
  runtime->finishTranscription(WhisperTranscription{"one", "en", std::nullopt});
  EXPECT_EQ(completions.size(), 1u);

  completions.clear();
  ASSERT_TRUE(start());
  enqueueSpeech(engine, 1.0);
  engine.play();
  service.stop();
  executor.advance(100ms);
  service.cancel();
  expectNoCaptureLeft();
  // The early try was cancelled with the session; its end delivers nothing.
  EXPECT_EQ(finishCancelledTranscriptions(), 1u);
  executor.advance(10s);
  EXPECT_TRUE(completions.empty());
  EXPECT_EQ(runtime->transcriptions.size(), 0u);
  service.stop();  // nothing to stop
  service.cancel();
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(WhisperRecognitionServiceTest, CapturesThatCannotHoldSpeechNeverReachTheRuntime) {
  struct Case {
    const char* name;
    std::function<void()> feed;
    Result expected;
    const char* classification;
  };
  const Case cases[] = {
      {"a press of 0.1 s", [&] { enqueueSpeech(engine, 0.1); },
       std::unexpected<WhisperRecognitionFailure>(E::EmptyResult{}), "no_speech"},
      {"silence", [&] { engine.enqueueBuffers(40, 0.0f); },
       std::unexpected<WhisperRecognitionFailure>(E::EmptyResult{}), "no_speech"},
      {"an unreadable buffer",
       [&] {
         enqueueSpeech(engine, 1.0);
         AudioPCMBuffer broken = SimulatedAudioEngine::makeBuffer({48000, 1}, 1024);
         broken.channels[0].resize(10);
         engine.enqueueBuffer(broken);
       },
       std::unexpected<WhisperRecognitionFailure>(E::CaptureFailed{"The local audio safety limit was reached."}),
       "safety_limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completions.clear();
    const std::size_t logged = classifications().size();
    ASSERT_TRUE(start());
    c.feed();
    engine.play();
    service.stop();
    executor.advance(240ms);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], c.expected);
    EXPECT_EQ(classifications().size(), logged + 1);
    EXPECT_EQ(classifications().back(), c.classification);
    EXPECT_TRUE(runtime->transcriptions.empty());
    expectNoCaptureLeft();
  }
}

TEST_F(WhisperRecognitionServiceTest, ACaptureWhoseStreamEndedByItselfFailsAndTheNextOneRecords) {
  // Speech that ends before the key is released, or while it is still held: either way the
  // recording was cut off and none of it reaches the runtime.
  for (bool lostDuringTail : {false, true}) {
    SCOPED_TRACE(lostDuringTail ? "lost in the tail" : "lost while held");
    completions.clear();
    ASSERT_TRUE(start());
    enqueueSpeech(engine, 1.0);
    engine.play();
    if (!lostDuringTail) engine.endOnItsOwn();
    service.stop();
    if (lostDuringTail) engine.endOnItsOwn();
    executor.advance(240ms);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], Result(std::unexpected<WhisperRecognitionFailure>(E::CaptureFailed{
                                  "The microphone or the sound server went away during the recording."})));
    // Lost in the tail, the early try had started: it was cancelled.
    EXPECT_EQ(finishCancelledTranscriptions(), lostDuringTail ? 1u : 0u);
    EXPECT_TRUE(runtime->transcriptions.empty());
    expectNoCaptureLeft();
  }

  // The next press opens the engine again and is transcribed as usual.
  completions.clear();
  const int starts = engine.startCount();
  ASSERT_TRUE(start());
  EXPECT_EQ(engine.startCount(), starts + 1);
  speakAndStop(1.0);
  ASSERT_EQ(runtime->transcriptions.size(), 1u);
  runtime->finishTranscription(WhisperTranscription{"again", "en", std::nullopt});
  ASSERT_EQ(completions.size(), 1u);
  ASSERT_TRUE(completions[0]);
  EXPECT_EQ(completions[0]->text, "again");
}

TEST_F(WhisperRecognitionServiceTest, AnInjectedTranscriberDecidesTheOutcomeAlone) {
  struct Case {
    std::expected<std::string, PlatformError> answer;
    Result expected;
  };
  const PlatformError workerError{"NativeASR", 4, "The speech worker stopped."};
  const Case cases[] = {
      {std::string(" Hello, world "), WhisperRecognitionResult{" Hello, world ", "de-DE", std::nullopt}},
      {std::unexpected(workerError), std::unexpected<WhisperRecognitionFailure>(workerError)},
  };
  for (const Case& c : cases) {
    completions.clear();
    std::vector<float> received;
    auto transcriber = [&](std::vector<float> samples, WhisperRecognitionService::TranscriberReply reply) {
      received = std::move(samples);
      // Answers from another thread, as an outside worker does.
      std::thread([reply, answer = c.answer] { reply(answer); }).join();
    };
    ASSERT_TRUE(start("de-DE", transcriber));
    speakAndStop(1.0);
    executor.runUntilIdle();
    EXPECT_NEAR(received.size(), 16000 + 0.0, 200);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], c.expected);
  }
  // The runtime is never touched.
  EXPECT_TRUE(runtime->loads.empty());
  EXPECT_TRUE(runtime->transcriptions.empty());
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState());
  EXPECT_THAT(classifications(), ::testing::ElementsAre("inference_started", "success", "inference_started"));
}

// Each outcome of the runtime ends the session the same way whichever path it took: the try
// on the recording as it stood at the release (answered during the tail or after it), or the
// whole recording after speech in the tail. A failed early try asks the whole recording once
// more only where that may answer otherwise; the second answer is then the session's.
TEST_F(WhisperRecognitionServiceTest, RuntimeOutcomesEndTheSessionAlikeOnEveryPath) {
  using IE = WhisperInferenceError;
  using Outcome = std::expected<WhisperTranscription, IE>;
  const std::string undetected = "The spoken language could not be detected. Select a language and try again.";
  struct Case {
    const char* name;
    Outcome outcome;
    bool askedAgain;  // after a failed early try
    Result expected;
    WhisperRuntimeState state;
    std::vector<std::string> logged;
    std::optional<Outcome> wholeRecording;  // the second answer where it differs from the first
  };
  auto fail = [](WhisperRecognitionFailure f) { return std::unexpected<WhisperRecognitionFailure>(std::move(f)); };
  const Case cases[] = {
      {"text", WhisperTranscription{"text", "en", std::nullopt}, false, WhisperRecognitionResult{"text", "en-US", {}},
       WhisperRuntimeState::Ready{modelA}, {"inference_started", "success"}, std::nullopt},
      {"empty transcript", std::unexpected(IE::InvalidAudio{}), true, fail(E::EmptyResult{}),
       WhisperRuntimeState::Ready{modelA}, {"inference_started", "no_speech"}, std::nullopt},
      {"language without a locale", WhisperTranscription{"text", "yue", std::nullopt}, true,
       fail(E::CaptureFailed{undetected}), WhisperRuntimeState::Ready{modelA}, {"inference_started"}, std::nullopt},
      {"detection failed", std::unexpected(IE::LanguageDetectionFailed{}), true, fail(E::CaptureFailed{undetected}),
       WhisperRuntimeState::Ready{modelA}, {"inference_started"}, std::nullopt},
      {"detection failed, then detected in the whole recording", std::unexpected(IE::LanguageDetectionFailed{}), true,
       WhisperRecognitionResult{"text", "ja-JP", {}}, WhisperRuntimeState::Ready{modelA},
       {"inference_started", "success"}, Outcome(WhisperTranscription{"text", "ja", std::nullopt})},
      {"language without a locale, then detected", WhisperTranscription{"text", "yue", std::nullopt}, true,
       WhisperRecognitionResult{"text", "en-US", {}}, WhisperRuntimeState::Ready{modelA},
       {"inference_started", "success"}, Outcome(WhisperTranscription{"text", "en", std::nullopt})},
      {"unsupported language", std::unexpected(IE::UnsupportedLanguage{}), false,
       fail(E::CaptureFailed{"This language is not supported by the selected Whisper model."}),
       WhisperRuntimeState::Ready{modelA}, {"inference_started"}, std::nullopt},
      {"model load failed", std::unexpected(IE::ModelLoadFailed{}), false, fail(IE::ModelLoadFailed{}),
       WhisperRuntimeState::Failed{modelA, IE(IE::ModelLoadFailed{}).errorDescription(), /*cannotLoad=*/true},
       {"inference_started", "hard_failure"}, std::nullopt},
      {"decoder failure code", std::unexpected(IE::TranscriptionFailed{-6}), true, fail(IE::TranscriptionFailed{-6}),
       WhisperRuntimeState::Failed{modelA, IE(IE::TranscriptionFailed{-6}).errorDescription()},
       {"inference_started", "hard_failure"}, std::nullopt},
  };
  enum class Path { earlyAnsweredInTheTail, earlyAnsweredAfterTheTail, speechInTheTail };
  for (const Path path : {Path::earlyAnsweredInTheTail, Path::earlyAnsweredAfterTheTail, Path::speechInTheTail}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (path == Path::earlyAnsweredInTheTail    ? " / early, answered in the tail"
                                          : path == Path::earlyAnsweredAfterTheTail ? " / early, answered after it"
                                                                                    : " / speech in the tail"));
      completions.clear();
      runtime->transcriptions.clear();
      testing::LogRecorder caseLog;
      ASSERT_TRUE(start("auto"));
      enqueueSpeech(engine, 1.0);
      engine.play();
      service.stop();
      ASSERT_EQ(runtime->transcriptions.size(), 1u);
      EXPECT_EQ(runtime->transcriptions.front().language, "auto");
      if (path == Path::speechInTheTail) {
        enqueueSpeech(engine, 0.2);
        engine.play();
      }
      if (path == Path::earlyAnsweredInTheTail) runtime->finishTranscription(c.outcome);
      executor.advance(durationFromSeconds(WhisperRecognitionService::stopTailSeconds));
      if (path == Path::earlyAnsweredAfterTheTail) runtime->finishTranscription(c.outcome);
      if (path == Path::speechInTheTail) {
        EXPECT_EQ(finishCancelledTranscriptions(), 1u);
      }
      executor.runUntilIdle();
      if (path == Path::speechInTheTail || c.askedAgain) {
        EXPECT_TRUE(completions.empty());
        ASSERT_EQ(runtime->transcriptions.size(), 1u);
        EXPECT_EQ(runtime->transcriptions.front().language, "auto");
        EXPECT_NEAR(runtime->transcriptions.front().samples.size(), 16000 * (path == Path::speechInTheTail ? 1.2 : 1.0),
                    400);
        runtime->finishTranscription(c.wholeRecording.value_or(c.outcome));
      }
      EXPECT_TRUE(runtime->transcriptions.empty());
      ASSERT_EQ(completions.size(), 1u);
      EXPECT_EQ(completions[0], c.expected);
      EXPECT_EQ(service.runtimeState(), c.state) << describe(service.runtimeState());
      std::vector<std::string> logged;
      for (const LogRecord& r : caseLog.records())
        if (r.category == "WhisperCapture") logged.push_back(r.message.substr(r.message.find("classification=") + 15));
      EXPECT_EQ(logged, c.logged);
      runtime->loads.clear();
    }
  }
}

TEST_F(WhisperRecognitionServiceTest, CancellingDuringDecodingAbortsItSilently) {
  ASSERT_TRUE(start());
  runtime->finishLoad();
  speakAndStop(1.0);
  ASSERT_EQ(runtime->transcriptions.size(), 1u);
  auto cancellation = runtime->transcriptions.front().cancellation;
  ASSERT_FALSE(cancellation->isCancelled());
  service.cancel();
  EXPECT_TRUE(cancellation->isCancelled());
  EXPECT_FALSE(service.isActive());
  // A new session starts at once, while the old decode is still winding down.
  ASSERT_TRUE(start());
  runtime->finishTranscription(std::unexpected(WhisperInferenceError::Cancelled{}));
  executor.runUntilIdle();
  EXPECT_TRUE(completions.empty());
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Ready{modelA}));
  EXPECT_TRUE(service.isActive());
  speakAndStop(1.0);
  runtime->finishTranscription(WhisperTranscription{"second", "en", std::nullopt});
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0]->text, "second");
}

TEST_F(WhisperRecognitionServiceTest, PrewarmLoadsEachFileOnceAndTheLastRequestWins) {
  int changes = 0;
  Connection observed = service.runtimeStateChanged.connect([&] { ++changes; });
  service.prewarm(modelA);
  service.prewarm(modelA);
  EXPECT_EQ(runtime->loads.size(), 1u);
  service.prewarm(modelB);
  ASSERT_EQ(runtime->loads.size(), 2u);
  runtime->finishLoad();  // A's outcome is ignored
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Loading{modelB}));
  runtime->finishLoad();
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState(WhisperRuntimeState::Ready{modelB}));
  EXPECT_EQ(changes, 3);
  service.prewarm(modelB);  // loaded already
  EXPECT_TRUE(runtime->loads.empty());

  // A failed load reports the error's description, and a later prewarm tries again.
  service.prewarm(modelA);
  runtime->finishLoad(std::unexpected(WhisperInferenceError::ModelLoadFailed{}));
  EXPECT_EQ(service.runtimeState(),
            WhisperRuntimeState(WhisperRuntimeState::Failed{
                modelA, WhisperInferenceError(WhisperInferenceError::ModelLoadFailed{}).errorDescription(),
                /*cannotLoad=*/true}));
  service.prewarm(modelA);
  EXPECT_EQ(runtime->loads.size(), 1u);
}

TEST_F(WhisperRecognitionServiceTest, DeactivatingDuringALoadStaysInactive) {
  service.prewarm(modelA);
  service.deactivate();
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState());
  EXPECT_EQ(runtime->unloadCount, 1);
  runtime->finishLoad();
  EXPECT_EQ(service.runtimeState(), WhisperRuntimeState());
  // An active session is not touched.
  ASSERT_TRUE(start());
  service.deactivate();
  EXPECT_TRUE(service.isActive());
  EXPECT_NE(engine.tap(0), nullptr);
}

TEST_F(WhisperRecognitionServiceTest, PreparesTheCapturePathOnlyWhenHarmless) {
  struct Case {
    const char* name;
    Status microphone;
    AudioFormat format;
    bool prepares;
  };
  const Case cases[] = {{"authorized with a usable input", Status::authorized, {44100, 2}, true},
                        {"never asks while undecided", Status::notDetermined, {44100, 2}, false},
                        {"no usable input", Status::authorized, {0, 0}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    permissions.setMicrophoneStatus(c.microphone);
    engine.setInputFormat(c.format);
    const int before = engine.prepareCount();
    service.prewarmCapturePathIfAuthorized();
    EXPECT_EQ(engine.prepareCount() - before, c.prepares ? 1 : 0);
    EXPECT_EQ(engine.startCount(), 0);
  }
  EXPECT_EQ(permissions.microphonePromptCount(), 0);
}

TEST(WhisperSessionStartDecision, DerivesTheEngineFromModelAndRuntime) {
  using D = WhisperSessionStartDecision;
  using M = WhisperModelState;
  using R = WhisperRuntimeState;
  const std::filesystem::path url = "/models/ggml-small.bin";
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> readyURL;
    M state;
    R runtime;
    D expected;
  };
  const Case cases[] = {
      {"a ready file", url, M::Ready{}, R{}, D::UseWhisper{url}},
      // A file that passed its check but could not be loaded records nothing that would be lost.
      {"a ready file that cannot be loaded", url, M::Ready{}, R::Failed{url, "Cannot load.", true},
       D::CannotLoad{"Cannot load."}},
      {"a ready file whose transcription failed", url, M::Ready{}, R::Failed{url, "Code -6.", false},
       D::UseWhisper{url}},
      {"another file could not be loaded", url, M::Ready{}, R::Failed{"/models/ggml-base.bin", "Cannot load.", true},
       D::UseWhisper{url}},
      {"downloading", std::nullopt, M::Downloading{1, 2}, R::Ready{url}, D::Downloading{}},
      {"failed", std::nullopt, M::Failed{"Checksum mismatch."}, R{}, D::Failed{"Checksum mismatch."}},
      {"checking, runtime holds the same file", std::nullopt, M::Checking{}, R::Ready{"/elsewhere/ggml-small.bin"},
       D::UseWhisper{"/elsewhere/ggml-small.bin"}},
      {"verifying, runtime holds another file", std::nullopt, M::Verifying{}, R::Ready{"/models/ggml-base.bin"},
       D::Preparing{}},
      {"checking, runtime still loading", std::nullopt, M::Checking{}, R::Loading{url}, D::Preparing{}},
      {"not installed", std::nullopt, M::NotInstalled{}, R{}, D::UseApple{}},
      {"ready but no file given", std::nullopt, M::Ready{}, R::Ready{url}, D::Preparing{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(D::derive(c.readyURL, c.state, c.runtime, "ggml-small.bin"), c.expected);
  }
}

}  // namespace
}  // namespace kiv
