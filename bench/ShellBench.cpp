#include "KivVeskVoice/Shell/VoiceDictionaryCardModel.h"
#include "KivVeskVoice/Usage/VoiceUsageEstimator.h"
#include "bench/DictionaryRulesText.h"
#include "common/TextUnits.h"

#include <benchmark/benchmark.h>

namespace {

// A finished dictation of `scalars` scalars, English and Japanese sentences in turn.
std::string dictation(std::size_t scalars) {
  const char* sentences[] = {
      "So the release of version 2.4 moves to Friday at 10:30, after the review. ",
      "今日は午後三時から会議があります。資料は共有フォルダに置きました。",
      "Please check the numbers in the budget sheet before we send it out! ",
      "よろしくお願いします、明日までに返信をください。",
  };
  std::string text;
  for (std::size_t i = 0; kiv::scalarCount(text) < scalars; ++i) text += sentences[i % 4];
  return std::string(kiv::prefixScalars(text, scalars));
}

// Once per finished dictation on the main thread: the delivered and the spoken text are both
// measured.
void BM_MakeSample(benchmark::State& state) {
  const std::string delivered = dictation(16000);
  const std::string spoken = delivered;
  const kiv::Uuid id = kiv::Uuid::random();
  for (auto _ : state)
    benchmark::DoNotOptimize(kiv::VoiceUsageEstimator::makeSample(id, delivered, spoken, "ja_JP", 42));
}
BENCHMARK(BM_MakeSample)->Unit(benchmark::kMillisecond);

void BM_MakeSampleShort(benchmark::State& state) {
  const std::string text = dictation(200);
  const kiv::Uuid id = kiv::Uuid::random();
  for (auto _ : state) benchmark::DoNotOptimize(kiv::VoiceUsageEstimator::makeSample(id, text, text, "en_US", 5));
}
BENCHMARK(BM_MakeSampleShort)->Unit(benchmark::kMicrosecond);

// The Dictionary card's count of an 8192-scalar rules text, redone on every published change.
void BM_DictionaryLineCount(benchmark::State& state) {
  const std::string text = kiv::bench::dictionaryRulesText(8192);
  for (auto _ : state) benchmark::DoNotOptimize(kiv::VoiceContentRules::dictionaryLineCount(text));
}
BENCHMARK(BM_DictionaryLineCount)->Unit(benchmark::kMicrosecond);

}  // namespace
