// The session controller's deterministic processing of one finished dictation in clean mode,
// against the three steps it wraps called directly (cleanup, the user's rules, the protected
// token scan), on a transcript at the 16000-scalar limit that mixes English and Japanese, with
// a full list of 100 rules. The difference is the controller's own cost: copies of the text,
// the emoji-command check, the plan and latency lines, the published report.
// Also the finalization of such a result with its usage sample (goal: under 5 ms on one core),
// and a whole push-to-talk hold: press to listening, release to processing (goal: under 1 ms of
// main-executor work each), and release to inserted with whisper.cpp on the test model.
// Run pinned to one core, for example: taskset -c 2 bench_session --benchmark_repetitions=10
#include "KivVeskVoice/Session/TextInsertionServiceAdapter.h"
#include "KivVeskVoice/Session/tests/SessionEnvironment.h"
#include "common/TextUnits.h"
#include "platform/EventModifierFlags.h"
#include "platform/sim/SimulatedEventPostingAccess.h"
#include "platform/sim/SimulatedKeyEventPoster.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "platform/sim/SimulatedSecureEventInput.h"
#include "speechruntime/tests/WhisperTestModel.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 50 English and 50 Japanese rules; the English sources occur in the transcript.
std::string hundredRules() {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "term" + std::to_string(i) + " => Term" + std::to_string(i) + "\n";
  const char* japanese[] = {"会議", "資料", "確認", "予定", "連絡"};
  for (int i = 0; i < 50; ++i) text += std::string(japanese[i % 5]) + std::to_string(i) + " => 件" + std::to_string(i) + "\n";
  return text;
}

std::string mixedTranscript() {
  std::string text;
  for (int i = 0; kiv::scalarCount(text) < 16000; ++i) {
    text += "um so term" + std::to_string(i % 50) + " is ready, see https://example.com/doc" + std::to_string(i) +
            " at 10:30. ";
    text += "えーと明日の会議" + std::to_string(i % 50) + "の資料を確認して、担当に連絡します。";
  }
  return std::string(kiv::prefixScalars(text, 16000));
}

void silenceLog() {
  kiv::Logger::setSink([](const kiv::LogRecord&) {});
}

void BM_ProcessRecognitionClean(benchmark::State& state) {
  silenceLog();
  kiv::testbed::SessionEnvironment environment;
  auto model = environment.makeReady();
  kiv::VoiceAppModelTestPeer peer(*model);
  kiv::VoiceAppModelTestPeer::SessionSnapshot session;
  session.localeIdentifier = "ja-JP";
  session.fidelityMode = kiv::VoiceFidelityMode::clean;
  session.replacementRulesText = hundredRules();
  const std::string text = mixedTranscript();
  for (auto _ : state) {
    peer.processRecognition(text, session);
    peer.clearHandOffs();
  }
  kiv::Logger::setSink({});
}
BENCHMARK(BM_ProcessRecognitionClean)->Unit(benchmark::kMillisecond);

// Finalization of one result at the 16000-scalar limit: the text fixed and published, the usage
// sample measured on the result and on its raw transcript and recorded, the insertion started
// into a captured field; the insertion service is faked and answers at once.
void BM_FinalizeWithUsage(benchmark::State& state) {
  silenceLog();
  kiv::testbed::SessionEnvironment environment;
  auto model = environment.makeReady();
  kiv::VoiceAppModelTestPeer peer(*model);
  const std::string raw = mixedTranscript();
  const std::string result(kiv::prefixScalars(raw, 16000));
  peer.rawTranscript() = raw;
  for (auto _ : state) {
    peer.sessionState() = kiv::VoiceSessionState::Processing{};
    peer.usageSessionID() = kiv::Uuid::random();
    peer.usageStartedAt() = peer.usageClockNow();
    peer.pendingTarget() = std::make_shared<const kiv::testbed::FakeInsertionTarget>("field");
    peer.finalize(result, kiv::VoiceFidelityMode::clean);
    environment.executor.runUntilIdle();
  }
  state.counters["dictations"] = static_cast<double>(model->usageMetrics().snapshot().completedDictations);
  kiv::Logger::setSink({});
}
BENCHMARK(BM_FinalizeWithUsage)->Unit(benchmark::kMillisecond);

void BM_CleanupRulesTokensDirect(benchmark::State& state) {
  const kiv::VoiceCleanupEngine cleanup(kiv::VoiceCleanupEngine::Configuration(16000));
  const kiv::VoiceReplacementEngine replacement({100, 64, 512, 16000, 16000, 64000, 100000, 8192});
  const kiv::RewriteSafetyPolicy tokens(kiv::RewriteSafetyPolicy::Configuration(16000, 0.2, 1.35, 12, 128));
  const std::string rulesText = hundredRules();
  const std::string text = mixedTranscript();
  for (auto _ : state) {
    auto rules = replacement.parseRules(rulesText);
    auto cleaned = cleanup.process(text, kiv::VoiceFidelityMode::clean, kiv::VoiceLanguage::japanese);
    auto replaced = replacement.apply(cleaned.text, rules);
    auto found = tokens.protectedTokens(replaced.text);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_CleanupRulesTokensDirect)->Unit(benchmark::kMillisecond);

// The controller's handling of one rewrite result of 4000 scalars (the polish service's limit):
// the candidate's polished cleanup and the Meaning Lock check (the Japanese policy for
// Japanese), then finalization into a captured field. The rewrite's start is not timed.
// Goal: under 3 ms on one core.
void polishResult(benchmark::State& state, const std::string& locale, const std::string& sentence) {
  silenceLog();
  kiv::testbed::SessionEnvironment environment;
  auto model = environment.makeReady();
  kiv::VoiceAppModelTestPeer peer(*model);
  const kiv::VoiceLanguage language = kiv::VoiceAppModelTestPeer::cleanupLanguage(locale);
  std::string raw;
  while (kiv::scalarCount(raw) < 4200) raw += sentence;
  // An input the pipeline could have produced, and a rewrite that keeps it.
  std::string input = model->cleanupEngine().cleanup(kiv::prefixScalars(raw, 4000), kiv::VoiceFidelityMode::polished,
                                                     language);
  input = std::string(kiv::prefixScalars(input, 4000));
  int accepted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer.sessionState() = kiv::VoiceSessionState::Processing{};
    peer.pendingTarget() = std::make_shared<const kiv::testbed::FakeInsertionTarget>("field");
    environment.polish->polishes.clear();
    peer.beginPolish({input, locale, "", 0, 0, false, kiv::VoiceTranslationTarget::none});
    auto reply = environment.polish->polishes.back().reply;
    state.ResumeTiming();
    reply(kiv::VoicePolishing::Rewrite{input, true, std::nullopt});
    environment.executor.runUntilIdle();
    if (model->meaningLockReport().aiDecision == kiv::VoiceMeaningLockAIDecision::accepted) ++accepted;
  }
  state.counters["accepted"] = accepted;
  kiv::Logger::setSink({});
}
void BM_PolishResultEnglish(benchmark::State& state) {
  polishResult(state, "en-US", "The term is ready, see https://example.com/doc7 at 10:30 and call 555-0100. ");
}
void BM_PolishResultJapanese(benchmark::State& state) {
  polishResult(state, "ja-JP", "明日の会議の資料を確認して、10時30分に担当へ連絡します。");
}
BENCHMARK(BM_PolishResultEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolishResultJapanese)->Unit(benchmark::kMillisecond);

// A hold of the push-to-talk key on the simulated platform after start-up: the right-Command
// press sent through the modifier tap until the controller publishes listening, and its release
// until it publishes processing, each as the main executor's whole work for that event. The
// system recognizer is the scripted one; between holds the session is cleared, untimed.
class HoldBench {
 public:
  HoldBench() {
    silenceLog();
    recognizer_ = environment_.recognizers.add("en-US");
    model_ = environment_.makeStarted();
  }
  ~HoldBench() { kiv::Logger::setSink({}); }

  // Returns the seconds the press took, and the release's through `releaseSeconds`.
  double hold(double& releaseSeconds) {
    namespace F = kiv::EventModifierFlags;
    auto start = std::chrono::steady_clock::now();
    environment_.taps.send({.type = kiv::EventTap::flagsChanged, .keyCode = 54, .flags = F::command | F::rightCommandKey});
    environment_.executor.runUntilIdle();
    auto listening = std::chrono::steady_clock::now();
    if (!model_->sessionState().is(kiv::VoiceSessionState::Case::listening)) std::abort();
    environment_.taps.send({.type = kiv::EventTap::flagsChanged, .keyCode = 54, .flags = 0});
    environment_.executor.runUntilIdle();
    auto processing = std::chrono::steady_clock::now();
    if (!model_->sessionState().is(kiv::VoiceSessionState::Case::processing)) std::abort();
    model_->clearTranscript();
    environment_.executor.runUntilIdle();
    releaseSeconds = std::chrono::duration<double>(processing - listening).count();
    return std::chrono::duration<double>(listening - start).count();
  }

 private:
  kiv::testbed::SessionEnvironment environment_;
  std::shared_ptr<kiv::SimulatedSpeechRecognizer> recognizer_;
  std::unique_ptr<kiv::VoiceAppModel> model_;
};

void BM_PressToListening(benchmark::State& state) {
  HoldBench bench;
  double release = 0;
  for (auto _ : state) state.SetIterationTime(bench.hold(release));
}
BENCHMARK(BM_PressToListening)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_ReleaseToProcessing(benchmark::State& state) {
  HoldBench bench;
  double release = 0;
  for (auto _ : state) {
    bench.hold(release);
    state.SetIterationTime(release);
  }
}
BENCHMARK(BM_ReleaseToProcessing)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

// Row B of the end-to-end dictation: after start-up, a right-Command hold over 2 s of synthetic
// speech recognized by whisper.cpp on the generated test model, timed from the release until
// the real insertion service has put the text into the simulated field (the controller
// publishes inserted). It includes the capture's stop, whisper_full on its thread, cleanup,
// the rules and the insertion; the capture tail passes on the virtual clock. Exact undo puts
// the field back between holds, untimed.
class WhisperDictationBench {
 public:
  WhisperDictationBench() {
    silenceLog();
    kiv::test::writeWhisperTestModel(model_);
    environment_.recognizers.add("en-US");
    environment_.whisperModels.files[kiv::WhisperModelID::recommended] = model_;
    desktop_.addRunningApplication(kiv::RunningApplication{4242, "com.example.editor"});
    desktop_.setFrontmostApplication(kiv::RunningApplication{4242, "com.example.editor"});
    desktop_.focus(field_);
    auto env = environment_.environment();
    env.accessibility = &desktop_;
    env.whisperRecognition = &whisper_;
    env.makeInsertionService = [this] {
      return std::make_unique<kiv::TextInsertionServiceAdapter>(kiv::TextInsertionService::Environment{
          desktop_, desktop_, secureInput_, posting_, environment_.executor, pasteboard_, keyEvents_,
          environment_.keyboard, {}});
    };
    app_ = environment_.make(std::move(env));
    app_->startup();
    environment_.executor.runUntilIdle();
    environment_.audioEngine.setInputFormat({16000, 1});
  }
  ~WhisperDictationBench() {
    app_.reset();
    std::filesystem::remove(model_);
    kiv::Logger::setSink({});
  }

  double hold() {
    namespace F = kiv::EventModifierFlags;
    using C = kiv::VoiceSessionState::Case;
    auto& executor = environment_.executor;
    environment_.taps.send({.type = kiv::EventTap::flagsChanged, .keyCode = 54, .flags = F::command | F::rightCommandKey});
    executor.runUntilIdle();
    for (std::size_t done = 0; done < speech_.size(); done += 1024) {
      const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(1024, speech_.size() - done));
      auto buffer = kiv::SimulatedAudioEngine::makeBuffer({16000, 1}, frames);
      std::copy_n(speech_.begin() + done, frames, buffer.channels[0].begin());
      environment_.audioEngine.enqueueBuffer(std::move(buffer));
    }
    environment_.audioEngine.play();
    auto start = std::chrono::steady_clock::now();
    environment_.taps.send({.type = kiv::EventTap::flagsChanged, .keyCode = 54, .flags = 0});
    executor.runUntilIdle();
    environment_.endWhisperTail();
    while (app_->sessionState().is(C::processing) || app_->isBusy()) {
      if (executor.runUntilIdle() == 0 && !executor.waitForWork(std::chrono::milliseconds(1)))
        executor.advance(std::chrono::milliseconds(1));
    }
    auto inserted = std::chrono::steady_clock::now();
    if (!app_->sessionState().is(C::inserted)) std::abort();
    environment_.hotKeys.press(49, kiv::HotKeyCenter::optionKey | kiv::HotKeyCenter::shiftKey);
    app_->clearTranscript();
    executor.runUntilIdle();
    return std::chrono::duration<double>(inserted - start).count();
  }

 private:
  std::filesystem::path model_ = std::filesystem::temp_directory_path() / ("kiv-bench-whisper-" + std::to_string(::getpid()) + ".bin");
  std::vector<float> speech_ = kiv::test::syntheticSpeechSamples(2.0);
  kiv::testbed::SessionEnvironment environment_;
  kiv::WhisperRecognitionService whisper_{environment_.executor, environment_.audioEngine,
                                          environment_.capturePermissions,
                                          std::make_shared<kiv::WhisperInferenceRuntime>(environment_.executor)};
  kiv::SimulatedDesktop desktop_;
  kiv::SimulatedSecureEventInput secureInput_;
  kiv::SimulatedEventPostingAccess posting_;
  kiv::SimulatedPasteboard pasteboard_;
  kiv::SimulatedKeyEventPoster keyEvents_{environment_.executor};
  kiv::AccessibilityElement window_ = desktop_.addWindow(desktop_.addApplication(4242, "com.example.editor"));
  kiv::AccessibilityElement field_ = desktop_.addTextField(window_, "Notes:  end", {7, 0});
  std::unique_ptr<kiv::VoiceAppModel> app_;
};

void BM_ReleaseToInsertedWhisper(benchmark::State& state) {
  WhisperDictationBench bench;
  for (auto _ : state) state.SetIterationTime(bench.hold());
}
BENCHMARK(BM_ReleaseToInsertedWhisper)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
