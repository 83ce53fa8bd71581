// What a model download redraws on each progress report: the Whisper card's model for a
// downloading state (its byte counts formatted twice: received and total), and the state line
// and progress alone, which the language model card shares. Goal: under 20 µs per update.
#include "KivVeskVoice/Settings/WhisperLocalModelPane.h"
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kiv;

void BM_WhisperCardProgressUpdate(benchmark::State& state) {
  WhisperLocalModelSettingsInputs in;
  in.descriptors = WhisperModelCatalog().all();
  in.engineTitle = "Apple Speech";
  std::int64_t received = 0;
  for (auto _ : state) {
    received = (received + 65'537) % 487'601'967;
    in.selectedState = WhisperModelState::Downloading{received, 487'601'967};
    benchmark::DoNotOptimize(WhisperLocalModelSettingsModel::make(in));
  }
}
BENCHMARK(BM_WhisperCardProgressUpdate)->Unit(benchmark::kMicrosecond);

void BM_ModelFileProgressOnly(benchmark::State& state) {
  std::int64_t received = 0;
  for (auto _ : state) {
    received = (received + 65'537) % 3'350'000'000;
    const ModelFileState s = ModelFileState::Downloading{received, 3'350'000'000};
    benchmark::DoNotOptimize(modelFileStateLabel(s));
    benchmark::DoNotOptimize(modelFileProgress(s));
  }
}
BENCHMARK(BM_ModelFileProgressOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
