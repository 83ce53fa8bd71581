// The session controller's deterministic processing of one finished dictation in clean mode,
// against the three steps it wraps called directly (cleanup, the user's rules, the protected
// token scan), on a transcript at the 16000-scalar limit that mixes English and Japanese, with
// a full list of 100 rules. The difference is the controller's own cost: copies of the text,
// the emoji-command check, the plan and latency lines, the published report.
// Also the finalization of such a result with its usage sample (goal: under 5 ms on one core).
// Run pinned to one core, for example: taskset -c 2 bench_session --benchmark_repetitions=10
#include "KivVeskVoice/Session/tests/SessionEnvironment.h"
#include "common/TextUnits.h"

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

}  // namespace
