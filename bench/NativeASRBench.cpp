// Verifying one installed file of the native speech model (the walk checked for links, the
// size, the streamed SHA-256 over an open descriptor) against a bare sha256HexOfFile of the same
// 256 MiB file. Both report bytes per second; the check's overhead is the difference.
// Run with repetitions, for example --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true.
#include <benchmark/benchmark.h>

#include "KivVeskVoice/Speech/NativeASRArtifact.h"
#include "bench/LargeTestFile.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::int64_t kFileBytes = 256LL * 1024 * 1024;

const kiv::bench::LargeTestFile& model() {
  static const kiv::bench::LargeTestFile file("native-asr", "encoder.bin", kFileBytes);
  return file;
}

void BM_BareSha256OfFile(benchmark::State& state) {
  const auto& m = model();
  for (auto _ : state) {
    auto digest = kiv::sha256HexOfFile(m.file);
    if (!digest || *digest != m.digest) state.SkipWithError("digest");
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_ArtifactVerify(benchmark::State& state) {
  const auto& m = model();
  const kiv::NativeASRArtifact::File file{"encoder.bin", "https://models.example/o/resolve/r/encoder.bin", kFileBytes,
                                          m.digest};
  for (auto _ : state) {
    if (!kiv::NativeASRArtifact::verify(file, m.folder, [] { return false; })) state.SkipWithError("verify");
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// On a busy machine the fastest runs compare like with like.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(BM_BareSha256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_ArtifactVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

}  // namespace
