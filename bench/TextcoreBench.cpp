#include "common/TextUnits.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/VoiceCleanupEngine.h"
#include "textcore/VoiceL10n.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <span>
#include <string>

namespace {

// The sentences in turn, as often as it takes, cut to exactly `scalars` scalars.
std::string repeatedTo(std::span<const char* const> sentences, std::size_t scalars) {
  std::string text;
  for (std::size_t i = 0, count = 0; count < scalars; ++i) {
    const std::string_view sentence = sentences[i % sentences.size()];
    text += sentence;
    count += kiv::scalarCount(sentence);
  }
  return std::string(kiv::prefixScalars(text, scalars));
}

// A dictated transcript of exactly `scalars` scalars mixing English and Japanese, fillers,
// web and e-mail addresses, identifiers and numbers, as the session controller's bound sees it.
std::string mixedTranscript(std::size_t scalars) {
  const char* sentences[] = {
      "Um, so the deploy of v2.4.1 is at 10:30, see https://status.kiv.app/runs?id=42 for details. ",
      "えーと、今日は 会議 が 3 時 から あります、よろしく お願いします。 ",
      "Please mail ana.b@example.co.jp or ops@kiv.app about the API_KEY rotation ,thanks ! ",
      "予算は ¥1,000,000 で、進捗は 25 % です。 www.kiv.app/ドキュメント を 見て ください。 ",
      "uh the snake_case and camelCase names in file.txt were renamed on 2024-01-15 ( mostly ) . ",
      "あのー、気温は −5℃ でした。 hmm, that costs $ 100 or about €95.50 per seat\tper month.\n",
  };
  return repeatedTo(sentences, scalars);
}

void BM_GraphemeCount(benchmark::State& state) {
  std::string text;
  while (kiv::scalarCount(text) < 16000) text += "Meet at 10:30 会議は午後です 👍🏽 ";
  for (auto _ : state) benchmark::DoNotOptimize(kiv::graphemeCount(text));
}
BENCHMARK(BM_GraphemeCount);

void BM_L10nFormat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kiv::VoiceL10n::format("Downloaded %@ of %.*f GB", "x", 1, 2.5));
}
BENCHMARK(BM_L10nFormat);

// The sizes a transcript may have, up to the engines' 100,000-scalar bound: time per scalar is
// a counter, so growth is read from one run.
void transcriptSizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t scalars : {16000, 64000, 100000}) b->Arg(scalars);
}

void perScalar(benchmark::State& state, std::int64_t scalars) {
  state.counters["per_scalar"] = benchmark::Counter(static_cast<double>(scalars),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Pages the process faulted in so far: memory given back to the system between scans and
// faulted in again made the time per scalar grow with the text.
double minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

void BM_ProtectedTokens(benchmark::State& state) {
  const std::int64_t scalars = state.range(0);
  const kiv::RewriteSafetyPolicy policy({scalars, 0.2, 1.35, 12, 128});
  const std::string text = mixedTranscript(static_cast<std::size_t>(scalars));
  benchmark::DoNotOptimize(policy.protectedTokens(text));  // per-thread buffers reach their size
  const double faultsBefore = minorFaults();
  for (auto _ : state) benchmark::DoNotOptimize(policy.protectedTokens(text));
  state.counters["faults_per_scan"] = benchmark::Counter(minorFaults() - faultsBefore, benchmark::Counter::kAvgIterations);
  state.counters["tokens"] = static_cast<double>(policy.protectedTokens(text).size());
  perScalar(state, scalars);
}
BENCHMARK(BM_ProtectedTokens)->Apply(transcriptSizes)->Unit(benchmark::kMillisecond);

// Japanese dictation with spoken punctuation: names that are commands after a finished
// sentence, names that are talked about, one in quotes, and sentences left for the repairs.
std::string japaneseWithSpokenCommands(std::size_t scalars) {
  const char* sentences[] = {
      "今日は会議があります句点 ",
      "明日も来ますかクエスチョンマーク ",
      "やったびっくりマーク ",
      "句点を入力します。",
      "「疑問符」という記号の位置を確認しました句点",
      "えーと、資料は 10:30 までに https://kiv.app/ja に置きますはてなマーク ",
      "このたびはご迷惑おかけしました感嘆符 ",
      "よろしくお願いします",
  };
  return repeatedTo(sentences, scalars);
}

// The mixed transcript resolves to Japanese rules; the English run exercises the English stages
// (fillers, spacing after marks, capitalization) on the same text; the third runs the Japanese
// spoken-command stages on text full of them.
void BM_CleanupEngine(benchmark::State& state, kiv::VoiceLanguage language, bool spokenCommands) {
  const std::int64_t scalars = state.range(0);
  const kiv::VoiceCleanupEngine engine{kiv::VoiceCleanupEngine::Configuration(scalars)};
  const auto size = static_cast<std::size_t>(scalars);
  const std::string text = spokenCommands ? japaneseWithSpokenCommands(size) : mixedTranscript(size);
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.process(text, kiv::VoiceFidelityMode::polished, language));
  perScalar(state, scalars);
}
BENCHMARK_CAPTURE(BM_CleanupEngine, automatic, kiv::VoiceLanguage::automatic, false)
    ->Apply(transcriptSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CleanupEngine, english, kiv::VoiceLanguage::english, false)
    ->Apply(transcriptSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CleanupEngine, japanese_spoken_commands, kiv::VoiceLanguage::japanese, true)
    ->Apply(transcriptSizes)
    ->Unit(benchmark::kMillisecond);

// The worst input found for the Japanese stages: nothing but spoken punctuation names, each of
// which is a candidate command that must be judged.
void BM_CleanupEngineSpokenPunctuationOnly(benchmark::State& state) {
  const std::int64_t scalars = state.range(0);
  const kiv::VoiceCleanupEngine engine{kiv::VoiceCleanupEngine::Configuration(scalars)};
  std::string text;
  for (std::int64_t i = 0; i < scalars / 2; ++i) text += "句点";
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.process(text, kiv::VoiceFidelityMode::polished, kiv::VoiceLanguage::automatic));
  perScalar(state, scalars);
}
BENCHMARK(BM_CleanupEngineSpokenPunctuationOnly)->Apply(transcriptSizes)->Unit(benchmark::kMillisecond);

}  // namespace
