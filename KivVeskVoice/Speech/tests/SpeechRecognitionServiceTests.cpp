#include "KivVeskVoice/Speech/SpeechRecognitionService.h"
#include "KivVeskVoice/Speech/VoiceRecognitionFailurePolicy.h"
#include "common/ManualExecutor.h"
#include "common/TextUnits.h"
#include "platform/linux/LinuxSpeechRecognizer.h"
#include "platform/sim/SimulatedAudioEngine.h"
#include "platform/sim/SimulatedCapturePermissions.h"
#include "platform/sim/SimulatedSpeechRecognizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using VE = VoiceRecognitionError;
using Status = CapturePermissions::Status;
using ServiceResult = SpeechRecognitionService::Result;

const AudioFormat kMicrophone{48000, 1};
const PlatformError kNetworkError{"kAFAssistantErrorDomain", 1101, "Network connection lost"};
const PlatformError kRouteError{"KivVoice.VoiceRouteGuardError", 2, "The audio input changed."};

VoiceRecognitionFailure failure(VoiceRecognitionError error) { return VoiceRecognitionFailure(std::move(error)); }

}  // namespace

// Readable failure messages for the results the tests compare.
void PrintTo(const VoiceRecognitionFailure& f, std::ostream* os) {
  PlatformError e = platformError(f);
  *os << e.domain << " " << e.code << " \"" << e.description << "\"";
}
void PrintTo(const SpeechRecognitionService::Result& r, std::ostream* os) {
  if (r) {
    *os << "text \"" << *r << "\"";
  } else {
    *os << "failure ";
    PrintTo(r.error(), os);
  }
}

namespace {

// One service over a simulated engine, recognizer and permissions, on a manual executor. It
// records every partial and completion so each test can check there was exactly one ending.
struct Rig {
  ManualExecutor executor;
  SimulatedAudioEngine engine{kMicrophone};
  SimulatedSpeechRecognizerFactory recognizers;
  std::shared_ptr<SimulatedSpeechRecognizer> english = recognizers.add("en-US");
  std::shared_ptr<SimulatedSpeechRecognizer> japanese = recognizers.add("ja-JP");
  SimulatedCapturePermissions permissions;
  std::unique_ptr<SpeechRecognitionService> service =
      std::make_unique<SpeechRecognitionService>(executor, engine, recognizers, permissions);
  std::vector<std::string> partials;
  std::vector<ServiceResult> completions;
  std::function<void(const ServiceResult&)> onCompletion;  // runs inside the completion, if set

  std::expected<void, VoiceRecognitionFailure> start(std::string locale = "en-US", bool onDeviceOnly = false,
                                                     std::vector<std::string> contextual = {},
                                                     SpeechRecognitionService::BeforeCapture before = nullptr) {
    return service->start(
        locale, onDeviceOnly, contextual, before, [this](const std::string& text) { partials.push_back(text); },
        [this](ServiceResult result) {
          completions.push_back(result);
          if (onCompletion) onCompletion(completions.back());
        });
  }
  std::shared_ptr<SimulatedSpeechRecognizer> recognizerFor(const std::string& locale) {
    return locale.starts_with("ja") ? japanese : english;
  }
  SimulatedRecognitionTask& task(const std::string& locale = "en-US") { return *recognizerFor(locale)->latestTask(); }
  std::size_t taskCount() const { return english->tasks().size(); }

  // Callbacks reach the service through the main executor, like the recognizer's would.
  void partial(const std::string& text) { task().deliverPartial(text), executor.runUntilIdle(); }
  void final(const std::string& text) { task().deliverFinal(text), executor.runUntilIdle(); }
  void error(const PlatformError& e) { task().deliverError(e), executor.runUntilIdle(); }
  void advance(std::chrono::milliseconds ms) { executor.advance(ms); }
  void stopWithFinal(const std::string& text) { service->stop(), final(text); }
  void expectOneCompletion(const ServiceResult& expected) {
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], expected);
  }
};

TEST(SpeechRecognitionServiceTest, StartRefusalsComeInOrderAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    const char* locale;
    bool onDeviceOnly;
    VoiceRecognitionError expected;
  };
  const Case cases[] = {
      {"no permission at all",
       [](Rig& r) {
         r.permissions.setMicrophoneStatus(Status::denied);
         r.permissions.setSpeechRecognitionStatus(Status::denied);
       },
       "en-US", false, VE::MicrophonePermissionRequired{}},
      {"microphone undecided", [](Rig& r) { r.permissions.setMicrophoneStatus(Status::notDetermined); }, "en-US",
       false, VE::MicrophonePermissionRequired{}},
      {"speech undecided", [](Rig& r) { r.permissions.setSpeechRecognitionStatus(Status::notDetermined); }, "en-US",
       false, VE::SpeechPermissionRequired{}},
      {"speech restricted, recognizer missing",
       [](Rig& r) { r.permissions.setSpeechRecognitionStatus(Status::restricted); }, "xx-YY", false,
       VE::SpeechPermissionRequired{}},
      {"no recognizer for the locale", [](Rig&) {}, "xx-YY", false, VE::RecognizerUnavailable{}},
      {"recognizer unavailable, no on-device, no input",
       [](Rig& r) {
         r.english->setAvailable(false);
         r.english->setSupportsOnDeviceRecognition(false);
         r.engine.setInputFormat({0, 0});
       },
       "en-US", true, VE::RecognizerUnavailable{}},
      {"no on-device support, no input",
       [](Rig& r) {
         r.english->setSupportsOnDeviceRecognition(false);
         r.engine.setInputFormat({48000, 0});
       },
       "en-US", true, VE::OnDeviceRecognitionUnavailable{}},
      {"no input channels", [](Rig& r) { r.engine.setInputFormat({48000, 0}); }, "en-US", false,
       VE::MicrophoneUnavailable{}},
      {"no sample rate", [](Rig& r) { r.engine.setInputFormat({0, 2}); }, "en-US", false, VE::MicrophoneUnavailable{}},
      {"negative sample rate", [](Rig& r) { r.engine.setInputFormat({-1, 1}); }, "en-US", false,
       VE::MicrophoneUnavailable{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.setup(rig);
    auto started = rig.start(c.locale, c.onDeviceOnly);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), failure(c.expected));
    EXPECT_FALSE(rig.service->isActive());
    EXPECT_EQ(rig.engine.tap(0), nullptr);
    EXPECT_EQ(rig.engine.prepareCount() + rig.engine.startCount(), 0);
    EXPECT_TRUE(rig.english->tasks().empty());
    EXPECT_EQ(rig.permissions.microphonePromptCount() + rig.permissions.speechPromptCount(), 0);
    rig.advance(10s);
    EXPECT_TRUE(rig.completions.empty());
  }
}

TEST(SpeechRecognitionServiceTest, OnDeviceOnlyIsRefusedOnlyWhenAsked) {
  Rig rig;
  rig.english->setSupportsOnDeviceRecognition(false);
  ASSERT_TRUE(rig.start("en-US", false).has_value());
  EXPECT_FALSE(rig.task().request()->settings().requiresOnDeviceRecognition);
}

TEST(SpeechRecognitionServiceTest, SecondStartIsRefusedAndLeavesTheSessionRunning) {
  Rig rig;
  ASSERT_TRUE(rig.start().has_value());
  auto second = rig.start("ja-JP");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), failure(VE::AlreadyRunning{}));
  EXPECT_TRUE(rig.japanese->tasks().empty());
  EXPECT_TRUE(rig.engine.isRunning());
  EXPECT_NE(rig.engine.tap(0), nullptr);
  EXPECT_FALSE(rig.task().isCancelled());

  rig.partial("still here");
  EXPECT_EQ(rig.partials, std::vector<std::string>{"still here"});
  rig.stopWithFinal("still here.");
  rig.expectOneCompletion(ServiceResult("still here."));
}

TEST(SpeechRecognitionServiceTest, TapIsInstalledBeforeTheCheckAndTheEngineStartsAfterIt) {
  Rig rig;
  rig.engine.setInputFormat({44100, 2});
  bool checked = false;
  auto started = rig.start("en-US", true, {}, [&]() -> std::expected<void, PlatformError> {
    checked = true;
    const auto* tap = rig.engine.tap(0);
    EXPECT_NE(tap, nullptr);
    if (tap) {
      EXPECT_EQ(tap->bufferSize, 1024u);
      EXPECT_EQ(tap->format, (AudioFormat{44100, 2}));  // the hardware format, unconverted
    }
    EXPECT_FALSE(rig.engine.isRunning());
    EXPECT_EQ(rig.engine.prepareCount(), 0);
    EXPECT_EQ(rig.english->tasks().size(), 1u);
    return {};
  });
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(checked);
  EXPECT_EQ(rig.engine.prepareCount(), 1);
  EXPECT_TRUE(rig.engine.isRunning());
  EXPECT_EQ(rig.engine.doubleInstallCount(), 0);

  const auto& settings = rig.task().request()->settings();
  EXPECT_TRUE(settings.shouldReportPartialResults);
  EXPECT_TRUE(settings.addsPunctuation);
  EXPECT_EQ(settings.taskHint, SpeechRecognitionTaskHint::dictation);
  EXPECT_TRUE(settings.requiresOnDeviceRecognition);

  // The audio goes to the running segment's request.
  rig.engine.enqueueBuffers(3);
  EXPECT_EQ(rig.engine.play(), 3u);
  EXPECT_EQ(rig.task().request()->pendingBufferCount(), 3u);
}

TEST(SpeechRecognitionServiceTest, ContextualStringsAreCutDroppedAndCapped) {
  std::vector<std::string> strings;
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {
    std::string s;
    if (i % 15 == 0) {
      s = "";  // ten empty strings
    } else if (i % 7 == 0) {
      for (int k = 0; k < 80; ++k) s += "é";  // 80 scalars, two bytes each
    } else {
      s = "term" + std::to_string(i);
    }
    strings.push_back(s);
    if (!s.empty() && expected.size() < 100) expected.emplace_back(prefixScalars(s, 64));
  }
  Rig rig;
  ASSERT_TRUE(rig.start("en-US", false, strings).has_value());
  const auto& sent = rig.task().request()->settings().contextualStrings;
  EXPECT_EQ(sent, expected);
  ASSERT_EQ(sent.size(), 100u);
  for (const auto& s : sent) EXPECT_LE(scalarCount(s), 64u);
}

TEST(SpeechRecognitionServiceTest, FailedCheckOrEngineStartUndoesTheCapture) {
  struct Case {
    const char* name;
    std::optional<PlatformError> checkError;
    std::optional<PlatformError> engineError;
    VoiceRecognitionFailure expected;
  };
  const PlatformError engineError{"com.apple.coreaudio.avfaudio", -10851, "The input device is busy."};
  const Case cases[] = {
      // The caller's own error comes back exactly as it was thrown.
      {"check fails", kRouteError, std::nullopt, kRouteError},
      {"check fails before a failing engine", kRouteError, engineError, kRouteError},
      {"engine fails", std::nullopt, engineError, failure(VE::CaptureFailed{"The input device is busy."})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.engine.setStartError(c.engineError);
    auto started = rig.start("en-US", false, {}, [&]() -> std::expected<void, PlatformError> {
      if (c.checkError) return std::unexpected(*c.checkError);
      return {};
    });
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), c.expected);
    EXPECT_FALSE(rig.service->isActive());
    EXPECT_EQ(rig.engine.tap(0), nullptr);
    EXPECT_FALSE(rig.engine.isRunning());
    EXPECT_TRUE(rig.task().isCancelled());
    // A late result of the abandoned task changes nothing and the service is free again.
    rig.final("ghost");
    rig.advance(10s);
    EXPECT_TRUE(rig.partials.empty());
    EXPECT_TRUE(rig.completions.empty());
    rig.engine.setStartError(std::nullopt);
    EXPECT_TRUE(rig.start().has_value());
  }
  EXPECT_EQ(errorDescription(failure(VE::CaptureFailed{"The input device is busy."})),
            "Microphone capture failed: The input device is busy.");
}

TEST(SpeechRecognitionServiceTest, SegmentsChainIntoOneTranscript) {
  Rig rig;
  ASSERT_TRUE(rig.start().has_value());
  rig.partial("hello");
  rig.final("hello there");
  // The recognizer ended its task: the next segment starts at once on a new request.
  ASSERT_EQ(rig.taskCount(), 2u);
  EXPECT_NE(rig.english->tasks()[0]->request(), rig.english->tasks()[1]->request());
  EXPECT_FALSE(rig.english->tasks()[0]->isCancelled());  // a finished task is dropped, not cancelled
  rig.engine.enqueueBuffers(2);
  rig.engine.play();
  EXPECT_EQ(rig.task().request()->pendingBufferCount(), 2u);
  EXPECT_EQ(rig.english->tasks()[0]->request()->pendingBufferCount(), 0u);

  rig.partial("general");
  // A late callback of the finished segment is dropped.
  rig.english->tasks()[0]->deliverPartial("stale");
  rig.executor.runUntilIdle();
  rig.service->stop();
  rig.final("general kenobi");

  EXPECT_EQ(rig.partials, (std::vector<std::string>{"hello", "hello there", "hello there general",
                                                    "hello there general kenobi"}));
  rig.expectOneCompletion(ServiceResult("hello there general kenobi"));
}

TEST(SpeechRecognitionServiceTest, RecognizerTextIsRepairedAtTheBoundary) {
  // Damaged UTF-8 from the platform must not reach the scalar-counting joins.
  Rig rig;
  ASSERT_TRUE(rig.start("en-US", false, {"ok\xC3", "\xFF"}).has_value());
  EXPECT_EQ(rig.task().request()->settings().contextualStrings,
            (std::vector<std::string>{"ok\uFFFD", "\uFFFD"}));
  rig.partial("ab\xFF\xFE");
  rig.stopWithFinal("ab\xE2\x82");
  EXPECT_EQ(rig.partials.front(), "ab\uFFFD\uFFFD");
  rig.expectOneCompletion(ServiceResult("ab\uFFFD"));
}

TEST(SpeechRecognitionServiceTest, StopEndsTheAudioAndAFinalResultCompletesUntrimmed) {
  Rig rig;
  ASSERT_TRUE(rig.start().has_value());
  rig.partial("Hello");
  rig.service->stop();
  EXPECT_FALSE(rig.engine.isRunning());
  EXPECT_EQ(rig.engine.tap(0), nullptr);
  EXPECT_TRUE(rig.task().request()->audioEnded());
  rig.service->stop();  // a second stop does nothing
  EXPECT_EQ(rig.engine.stopCount(), 1);

  // The completion may start the next session at once: the service is idle by then.
  std::optional<std::expected<void, VoiceRecognitionFailure>> restarted;
  rig.onCompletion = [&](const ServiceResult&) {
    EXPECT_FALSE(rig.service->isActive());
    restarted = rig.start();
  };
  rig.final("Hello ");
  EXPECT_EQ(rig.partials.back(), "Hello ");
  rig.expectOneCompletion(ServiceResult("Hello "));
  ASSERT_TRUE(restarted.has_value());
  EXPECT_TRUE(restarted->has_value());
  EXPECT_TRUE(rig.service->isActive());
  // The first session's time-out is gone with it.
  rig.advance(10s);
  EXPECT_EQ(rig.completions.size(), 1u);
}

TEST(SpeechRecognitionServiceTest, FinalizationTimeOutEndsAStopWithoutFinalResult) {
  struct Case {
    const char* name;
    const char* locale;
    std::vector<std::string> partials;
    std::vector<PlatformError> errorsWhileStopping;
    std::chrono::milliseconds timeout;
    ServiceResult expected;
  };
  const Case cases[] = {
      {"sentence end", "en-US", {"Thanks."}, {}, 700ms, ServiceResult("Thanks.")},
      {"open sentence, trimmed", "en-US", {" Hello world \n"}, {}, 3000ms, ServiceResult("Hello world")},
      {"closing quote after the mark", "en-US", {"He said \u201CStop!\u201D"}, {}, 700ms,
       ServiceResult("He said \u201CStop!\u201D")},
      {"Japanese always waits", "ja-JP", {"\u306F\u3044\u3002"}, {}, 3000ms, ServiceResult("\u306F\u3044\u3002")},
      {"text wins over an error", "en-US", {"Done."}, {kNetworkError}, 700ms, ServiceResult("Done.")},
      {"only white space", "en-US", {"  "}, {}, 3000ms, std::unexpected(failure(VE::EmptyResult{}))},
      {"nothing heard", "en-US", {}, {}, 3000ms, std::unexpected(failure(VE::EmptyResult{}))},
      {"an error and no text", "en-US", {}, {kNetworkError}, 3000ms, std::unexpected(kNetworkError)},
      {"no speech while stopping", "en-US", {}, {SpeechRecognizer::noSpeechError()}, 3000ms,
       std::unexpected(failure(VE::EmptyResult{}))},
      {"the last error counts", "en-US", {}, {kNetworkError, SpeechRecognizer::noSpeechError()}, 3000ms,
       std::unexpected(failure(VE::EmptyResult{}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.start(c.locale).has_value());
    for (const auto& p : c.partials) {
      rig.task(c.locale).deliverPartial(p);
      rig.executor.runUntilIdle();
    }
    rig.service->stop();
    for (const auto& e : c.errorsWhileStopping) {
      rig.task(c.locale).deliverError(e);
      rig.executor.runUntilIdle();
    }
    rig.advance(c.timeout - 1ms);
    EXPECT_TRUE(rig.completions.empty());
    EXPECT_TRUE(rig.service->isActive());
    rig.advance(1ms);
    rig.expectOneCompletion(c.expected);
    EXPECT_FALSE(rig.service->isActive());
    EXPECT_TRUE(rig.task(c.locale).isCancelled());
    rig.advance(10s);
    EXPECT_EQ(rig.completions.size(), 1u);
  }
}

TEST(SpeechRecognitionServiceTest, CancelSilencesTheSessionInEveryState) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> before;
  };
  const Case cases[] = {
      {"capturing", [](Rig& r) { r.partial("words"); }},
      {"stopping", [](Rig& r) { r.partial("words"), r.service->stop(); }},
      {"restart pending",
       [](Rig& r) {
         r.final("");
         r.final("");  // the second empty segment waits 0.05 s
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.start().has_value());
    c.before(rig);
    const std::size_t partialsBefore = rig.partials.size();
    const std::size_t tasksBefore = rig.taskCount();
    rig.service->cancel();
    EXPECT_FALSE(rig.service->isActive());
    EXPECT_EQ(rig.engine.tap(0), nullptr);
    EXPECT_FALSE(rig.engine.isRunning());
    // The recognizer may still deliver; nothing reaches the caller, and nothing restarts.
    rig.task().deliverPartial("more");
    rig.task().deliverFinal("more.");
    rig.task().deliverError(kNetworkError);
    rig.advance(10s);
    EXPECT_EQ(rig.partials.size(), partialsBefore);
    EXPECT_TRUE(rig.completions.empty());
    EXPECT_EQ(rig.taskCount(), tasksBefore);
    rig.service->cancel();
    rig.service->stop();
    EXPECT_TRUE(rig.completions.empty());
  }
}

TEST(SpeechRecognitionServiceTest, ASessionEndedFromInsideACallbackGetsNoMoreOfIt) {
  // A partial handler that cancels and at once starts over: the error that came with the
  // partial belongs to the cancelled session and must not end the new one.
  Rig rig;
  bool restartedInside = false;
  ASSERT_TRUE(rig.service
                  ->start(
                      "en-US", false, {}, nullptr,
                      [&](const std::string&) {
                        rig.service->cancel();
                        restartedInside = rig.start().has_value();
                      },
                      [&](ServiceResult r) { rig.completions.push_back(r); })
                  .has_value());
  rig.task().deliver(SpeechRecognitionResult{"hi", false}, SpeechRecognizer::noSpeechError());
  rig.executor.runUntilIdle();
  EXPECT_TRUE(restartedInside);
  EXPECT_TRUE(rig.service->isActive());
  EXPECT_TRUE(rig.completions.empty());
  EXPECT_EQ(rig.taskCount(), 2u);
  EXPECT_FALSE(rig.task().isCancelled());
  // The new session counts its own empty segments from zero: the first restarts at once.
  rig.final("");
  EXPECT_EQ(rig.taskCount(), 3u);

  // A check that cancels the capture it guards leaves nothing running.
  Rig other;
  auto started = other.start("en-US", false, {}, [&]() -> std::expected<void, PlatformError> {
    other.service->cancel();
    return {};
  });
  EXPECT_TRUE(started.has_value());
  EXPECT_FALSE(other.service->isActive());
  EXPECT_FALSE(other.engine.isRunning());
  EXPECT_EQ(other.engine.tap(0), nullptr);
  other.advance(10s);
  EXPECT_TRUE(other.completions.empty());
}

TEST(SpeechRecognitionServiceTest, CallbacksOfAnEarlierSessionAreDropped) {
  Rig rig;
  ASSERT_TRUE(rig.start().has_value());
  auto first = rig.english->latestTask();
  rig.partial("first session");
  rig.service->cancel();

  ASSERT_TRUE(rig.start().has_value());
  rig.partials.clear();
  // A callback made before the cancel, but run after the new start, is dropped too.
  first->deliverFinal("first session.");
  first->deliverError(kNetworkError);
  rig.executor.runUntilIdle();
  EXPECT_TRUE(rig.partials.empty());
  EXPECT_TRUE(rig.completions.empty());
  EXPECT_EQ(rig.taskCount(), 2u);

  rig.partial("second");
  rig.stopWithFinal("second.");
  rig.expectOneCompletion(ServiceResult("second."));
}

TEST(SpeechRecognitionServiceTest, EmptySegmentsRestartWithGrowingPauses) {
  Rig rig;
  ASSERT_TRUE(rig.start().has_value());
  auto expectRestartAfter = [&](std::chrono::milliseconds delay, const std::string& finalText) {
    const std::size_t before = rig.taskCount();
    rig.final(finalText);
    if (delay == 0ms) {
      EXPECT_EQ(rig.taskCount(), before + 1);
      return;
    }
    EXPECT_EQ(rig.taskCount(), before);
    rig.advance(delay - 1ms);
    EXPECT_EQ(rig.taskCount(), before);
    rig.advance(1ms);
    EXPECT_EQ(rig.taskCount(), before + 1);
  };
  const std::chrono::milliseconds pauses[] = {0ms, 50ms, 100ms, 200ms, 400ms, 400ms};
  for (auto pause : pauses) {
    SCOPED_TRACE(pause.count());
    expectRestartAfter(pause, "");
  }
  expectRestartAfter(0ms, "finally");  // text resets the pause
  expectRestartAfter(0ms, "");
  expectRestartAfter(50ms, "");
  EXPECT_TRUE(rig.completions.empty());

  // Audio spoken during a pause lands in the waiting request and is recognized.
  rig.final("");  // the third empty segment in a row: a 0.1 s pause
  rig.engine.enqueueBuffers(4);
  rig.engine.play();
  const std::size_t before = rig.taskCount();
  rig.service->stop();
  ASSERT_EQ(rig.taskCount(), before + 1);  // stop starts the pending segment at once
  EXPECT_EQ(rig.task().request()->pendingBufferCount(), 4u);
  EXPECT_TRUE(rig.task().request()->audioEnded());
  rig.advance(1s);  // the cancelled pause never starts another segment
  EXPECT_EQ(rig.taskCount(), before + 1);
  rig.final("spoken in the pause");
  rig.expectOneCompletion(ServiceResult("finally spoken in the pause"));
}

TEST(SpeechRecognitionServiceTest, NoSpeechErrorCommitsPendingTextOrBacksOff) {
  Rig rig;
  ASSERT_TRUE(rig.start().has_value());
  rig.partial("hello");
  rig.error(SpeechRecognizer::noSpeechError());
  EXPECT_EQ(rig.taskCount(), 2u);  // committed and restarted at once
  EXPECT_EQ(rig.partials, std::vector<std::string>{"hello"});  // no partial on this path

  rig.error(SpeechRecognizer::noSpeechError());  // nothing pending: first empty segment
  EXPECT_EQ(rig.taskCount(), 3u);
  rig.error(SpeechRecognizer::noSpeechError());  // second: 0.05 s
  EXPECT_EQ(rig.taskCount(), 3u);
  rig.advance(50ms);
  EXPECT_EQ(rig.taskCount(), 4u);

  rig.partial("world");
  EXPECT_EQ(rig.partials.back(), "hello world");
  rig.stopWithFinal("world");
  rig.expectOneCompletion(ServiceResult("hello world"));
}

TEST(SpeechRecognitionServiceTest, OtherErrorsAllowOneRestartPerStretchOfText) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> steps;
    std::size_t tasks;
    std::optional<ServiceResult> expected;  // none: the session goes on
  };
  const Case cases[] = {
      {"error before any text", [](Rig& r) { r.error(kNetworkError); }, 1, std::unexpected(kNetworkError)},
      {"error after white space only", [](Rig& r) { r.partial("  "), r.error(kNetworkError); }, 1,
       std::unexpected(kNetworkError)},
      {"one error after text", [](Rig& r) { r.partial("hi"), r.error(kNetworkError); }, 2, std::nullopt},
      {"second error before new text",
       [](Rig& r) { r.partial("hi"), r.error(kNetworkError), r.error(kRouteError); }, 2,
       std::unexpected(kRouteError)},
      {"new text allows another restart",
       [](Rig& r) { r.partial("hi"), r.error(kNetworkError), r.partial("more"), r.error(kNetworkError); }, 3,
       std::nullopt},
      {"empty partial does not reset",
       [](Rig& r) { r.partial("hi"), r.error(kNetworkError), r.partial(""), r.error(kNetworkError); }, 2,
       std::unexpected(kNetworkError)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.start().has_value());
    c.steps(rig);
    EXPECT_EQ(rig.taskCount(), c.tasks);
    if (c.expected) {
      ASSERT_EQ(rig.completions.size(), 1u);
      EXPECT_EQ(rig.completions[0], *c.expected);
      EXPECT_FALSE(rig.service->isActive());
      EXPECT_EQ(rig.engine.tap(0), nullptr);
    } else {
      EXPECT_TRUE(rig.completions.empty());
      rig.service->stop();
      rig.advance(3s);
      ASSERT_EQ(rig.completions.size(), 1u);
      EXPECT_TRUE(rig.completions[0].has_value());
    }
  }
}

TEST(SpeechRecognitionServiceTest, SessionEndsWhenNoFurtherSegmentCanStart) {
  {
    SCOPED_TRACE("segment limit");
    Rig rig;
    ASSERT_TRUE(rig.start().has_value());
    for (int i = 1; i < 1024; ++i) rig.final("w");
    EXPECT_EQ(rig.taskCount(), 1024u);
    EXPECT_TRUE(rig.completions.empty());
    rig.final("w");
    rig.expectOneCompletion(ServiceResult(std::unexpected(failure(VE::RecognizerUnavailable{}))));
  }
  {
    SCOPED_TRACE("recognizer gone after a final result");
    Rig rig;
    ASSERT_TRUE(rig.start().has_value());
    rig.english->setAvailable(false);
    rig.final("words");
    rig.expectOneCompletion(ServiceResult(std::unexpected(failure(VE::RecognizerUnavailable{}))));
    EXPECT_EQ(rig.partials, std::vector<std::string>{});  // the text so far is not delivered
  }
  {
    SCOPED_TRACE("recognizer gone after no speech");
    Rig rig;
    ASSERT_TRUE(rig.start().has_value());
    rig.english->setAvailable(false);
    rig.error(SpeechRecognizer::noSpeechError());
    ASSERT_EQ(rig.completions.size(), 1u);
    ASSERT_FALSE(rig.completions[0].has_value());
    EXPECT_EQ(rig.completions[0].error(), VoiceRecognitionFailure(SpeechRecognizer::noSpeechError()));
    EXPECT_EQ(VoiceRecognitionFailurePolicy::disposition(rig.completions[0].error()),
              VoiceRecognitionFailureDisposition::noSpeech);
  }
}

TEST(SpeechRecognitionServiceTest, DeferredWorkOutlivingTheServiceDoesNothing) {
  Rig rig;
  ASSERT_TRUE(rig.start().has_value());
  auto task = rig.english->latestTask();
  rig.partial("words");
  rig.service->stop();
  task->deliverFinal("words.");  // queued on the executor, not yet run
  rig.service.reset();
  rig.executor.runUntilIdle();
  rig.advance(10s);
  EXPECT_TRUE(rig.completions.empty());
  EXPECT_EQ(rig.engine.tap(0), nullptr);
}

TEST(SpeechRecognitionServiceTest, PermissionRequestsPromptOnlyWhenUndecided) {
  struct Case {
    Status status;
    bool userAnswer;
    bool granted;
    int prompts;
  };
  const Case cases[] = {
      {Status::authorized, false, true, 0},
      {Status::denied, true, false, 0},
      {Status::restricted, true, false, 0},
      {Status::notDetermined, true, true, 1},
      {Status::notDetermined, false, false, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.permissions.setMicrophoneStatus(c.status);
    rig.permissions.setSpeechRecognitionStatus(c.status);
    rig.permissions.setPromptAnswers(c.userAnswer, c.userAnswer ? Status::authorized : Status::denied);
    std::optional<bool> microphone, speech;
    rig.service->requestMicrophonePermission([&](bool granted) { microphone = granted; });
    rig.service->requestSpeechPermission([&](bool granted) { speech = granted; });
    rig.executor.runUntilIdle();
    EXPECT_EQ(microphone, c.granted);
    EXPECT_EQ(speech, c.granted);
    EXPECT_EQ(rig.permissions.microphonePromptCount(), c.prompts);
    EXPECT_EQ(rig.permissions.speechPromptCount(), c.prompts);
  }
}

TEST(SpeechRecognitionServiceTest, LinuxHasNoRecognizerSoStartRefuses) {
  ManualExecutor executor;
  SimulatedAudioEngine engine{kMicrophone};
  LinuxSpeechRecognizerFactory recognizers;
  SimulatedCapturePermissions permissions;
  SpeechRecognitionService service(executor, engine, recognizers, permissions);
  bool completed = false;
  auto started = service.start("en-US", false, {}, nullptr, nullptr, [&](ServiceResult) { completed = true; });
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), failure(VE::RecognizerUnavailable{}));
  EXPECT_EQ(errorDescription(started.error()), "Speech recognition is currently unavailable.");
  EXPECT_EQ(engine.tap(0), nullptr);
  EXPECT_EQ(engine.startCount(), 0);
  executor.advance(10s);
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace kiv
