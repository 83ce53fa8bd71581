#include "common/TextUnits.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/VoiceCleanupEngine.h"
#include "textcore/VoiceL10n.h"

#include <benchmark/benchmark.h>

namespace {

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
  std::string text;
  for (std::size_t i = 0; kiv::scalarCount(text) < scalars; ++i) text += sentences[i % 6];
  return std::string(kiv::prefixScalars(text, scalars));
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

void BM_ProtectedTokens(benchmark::State& state) {
  const kiv::RewriteSafetyPolicy policy({16000, 0.2, 1.35, 12, 128});
  const std::string text = mixedTranscript(16000);
  for (auto _ : state) benchmark::DoNotOptimize(policy.protectedTokens(text));
  state.counters["tokens"] = static_cast<double>(policy.protectedTokens(text).size());
}
BENCHMARK(BM_ProtectedTokens)->Unit(benchmark::kMillisecond);

// The mixed transcript resolves to Japanese rules; the English run exercises the English stages
// (fillers, spacing after marks, capitalization) on the same text.
void BM_CleanupEngine(benchmark::State& state) {
  const kiv::VoiceCleanupEngine engine{kiv::VoiceCleanupEngine::Configuration(16000)};
  const std::string text = mixedTranscript(16000);
  const auto language = static_cast<kiv::VoiceLanguage>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.process(text, kiv::VoiceFidelityMode::polished, language));
  state.SetLabel(std::string(kiv::rawValue(language)));
}
BENCHMARK(BM_CleanupEngine)
    ->Arg(static_cast<int>(kiv::VoiceLanguage::automatic))
    ->Arg(static_cast<int>(kiv::VoiceLanguage::english))
    ->Unit(benchmark::kMillisecond);

// The worst input found for the Japanese stages: nothing but spoken punctuation names, each of
// which is a candidate command that must be judged.
void BM_CleanupEngineSpokenPunctuationOnly(benchmark::State& state) {
  const kiv::VoiceCleanupEngine engine{kiv::VoiceCleanupEngine::Configuration(16000)};
  std::string text;
  for (int i = 0; i < 8000; ++i) text += "句点";
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.process(text, kiv::VoiceFidelityMode::polished, kiv::VoiceLanguage::automatic));
}
BENCHMARK(BM_CleanupEngineSpokenPunctuationOnly)->Unit(benchmark::kMillisecond);

}  // namespace
