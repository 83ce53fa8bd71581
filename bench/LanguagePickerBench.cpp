// The language chooser's search runs afresh over the whole table several times per keystroke
// (the rows, the scroll, the empty-list text), so one search has to stay well under 1 ms.
#include "KivVeskVoice/Shell/VoiceRecognitionLanguagePickerModel.h"

#include <benchmark/benchmark.h>

namespace {

using kiv::VoiceRecognitionLanguagePickerModel;

// A two-letter query keeps few rows, so nearly every row tries all six of its names.
void BM_FilteredOptionsTwoLetters(benchmark::State& state, const char* locale) {
  for (auto _ : state) benchmark::DoNotOptimize(VoiceRecognitionLanguagePickerModel::filteredOptions("ja", locale));
}
BENCHMARK_CAPTURE(BM_FilteredOptionsTwoLetters, en_US, "en_US")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilteredOptionsTwoLetters, ja_JP, "ja_JP")->Unit(benchmark::kMicrosecond);

// Full-width letters take the slower, non-ASCII folding path for the query.
void BM_FilteredOptionsFullWidth(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(VoiceRecognitionLanguagePickerModel::filteredOptions("\uFF4A\uFF41", "de_DE"));
}
BENCHMARK(BM_FilteredOptionsFullWidth)->Unit(benchmark::kMicrosecond);

// The empty query lists every row without folding anything.
void BM_FilteredOptionsEmpty(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VoiceRecognitionLanguagePickerModel::filteredOptions("", "en_US"));
}
BENCHMARK(BM_FilteredOptionsEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace
