// Verifying an installed model: the manager's whole check (file size, streamed SHA-256 on its
// own thread, the result back on the main executor) against a bare sha256HexOfFile of the same
// 256 MiB file. Both report bytes per second; the manager's overhead is the difference.
// Run with repetitions, for example --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true.
#include <benchmark/benchmark.h>

#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "bench/LargeTestFile.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "common/Sha256.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kFileBytes = 256LL * 1024 * 1024;

using Setup = kiv::bench::LargeTestFile;

Setup& setup() {
  static Setup s("whisper-models", "ggml-small-q5_1.bin", kFileBytes);
  return s;
}

void BM_BareSha256OfFile(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto digest = kiv::sha256HexOfFile(s.file);
    if (!digest || *digest != s.digest) state.SkipWithError("digest");
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_ManagerVerification(benchmark::State& state) {
  auto& s = setup();
  kiv::ManualExecutor main;
  kiv::InMemoryPreferencesStore defaults;
  const kiv::WhisperModelSource source{"models.example", "kivbench"};
  const std::string revision(40, 'a');
  auto descriptor = kiv::WhisperModelCatalog::descriptor(kiv::WhisperModelID::recommended, source, "",
                                                         {revision, kFileBytes, s.digest});
  kiv::WhisperModelManager manager(main, defaults, kiv::WhisperModelCatalog(source, {descriptor}),
                                   {.descriptors = {descriptor}, .modelsDirectory = s.folder, .autoRefresh = false});
  for (auto _ : state) {
    manager.refreshSelected();
    while (!manager.state(kiv::WhisperModelID::recommended).is<kiv::WhisperModelState::Ready>()) {
      if (manager.state(kiv::WhisperModelID::recommended).is<kiv::WhisperModelState::Failed>()) {
        state.SkipWithError("verification failed");
        break;
      }
      main.waitForWork(std::chrono::milliseconds(100));
      main.runUntilIdle();
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// On a busy machine the fastest runs compare like with like.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(BM_BareSha256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_ManagerVerification)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

}  // namespace
