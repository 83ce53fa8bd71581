#include "common/TextUnits.h"
#include "textcore/VoiceL10n.h"

#include <benchmark/benchmark.h>

namespace {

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

}  // namespace
