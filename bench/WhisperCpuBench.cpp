// Whisper's encoder and a whole whisper_full call on generated models of the real "base" and
// "small" shapes (f16, and q5_1 through whisper.cpp's own quantizer), at 1 and 4 threads. The
// decoder runs a fixed budget of tokens (its end token is held back until then), so every run
// does the same work and two builds of the inference libraries compare by time alone:
// bench/compare-cpu-builds.sh runs this program built both ways, interleaved. A transcription
// beside other work: what a thread on a processor that another program keeps busy costs.
// The models' folder and quantizer: bench/WhisperShapes.h.
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BareWhisper.h"
#include "bench/WhisperShapes.h"
#include "common/tests/PinnedToProcessors.h"
#include "common/tests/SpinnerProcess.h"
#include "speechruntime/tests/WhisperTestModel.h"
#ifdef KIV_BENCH_CPU_MODULES
#include "speechruntime/InferenceBackends.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kTokenBudget = 24;

using kiv::bench::WhisperShape;
using kiv::bench::WhisperShapeModels;
const WhisperShape kShapes[] = {kiv::bench::kWhisperBase, kiv::bench::kWhisperSmall};

const std::vector<float>& audio() {
  static const std::vector<float> samples = kiv::test::syntheticSpeechSamples(5);
  return samples;
}

whisper_context* load(benchmark::State& state, const WhisperShape& shape, bool quantized) {
#ifdef KIV_BENCH_CPU_MODULES
  if (!kiv::loadInferenceBackends().ready) {
    state.SkipWithError("no CPU module");
    return nullptr;
  }
#endif
  const fs::path model = WhisperShapeModels::shared().file(shape, quantized);
  if (model.empty()) {
    state.SkipWithError("whisper.cpp's quantizer is not available");
    return nullptr;
  }
  whisper_context_params params = whisper_context_default_params();
  params.flash_attn = true;
  whisper_context* context = whisper_init_from_file_with_params(model.c_str(), params);
  if (context == nullptr) state.SkipWithError("the model did not load");
  return context;
}

void encoder(benchmark::State& state, const WhisperShape& shape, bool quantized) {
  const int threads = static_cast<int>(state.range(0));
  whisper_context* context = load(state, shape, quantized);
  if (context == nullptr) return;
  if (whisper_pcm_to_mel(context, audio().data(), static_cast<int>(audio().size()), threads) != 0) {
    state.SkipWithError("no mel spectrogram");
  }
  for (auto _ : state) {
    if (whisper_encode(context, 0, threads) != 0) {
      state.SkipWithError("whisper_encode failed");
      break;
    }
  }
  whisper_free(context);
}

// Holds the end of the text back until the budget is spent.
void holdEndBack(whisper_context* context, whisper_state*, const whisper_token_data*, int tokens, float* logits,
                 void*) {
  if (tokens < kTokenBudget) logits[whisper_token_eot(context)] = -INFINITY;
}

void full(benchmark::State& state, const WhisperShape& shape, bool quantized) {
  const int threads = static_cast<int>(state.range(0));
  whisper_context* context = load(state, shape, quantized);
  if (context == nullptr) return;
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.n_threads = threads;
  p.language = "en";
  p.no_context = true;
  p.no_timestamps = true;
  p.single_segment = true;
  p.max_tokens = kTokenBudget;
  p.temperature_inc = 0.0f;  // one decode, no fallback
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.logits_filter_callback = holdEndBack;
  int tokens = 0;
  for (auto _ : state) {
    if (whisper_full(context, p, audio().data(), static_cast<int>(audio().size())) != 0) {
      state.SkipWithError("whisper_full failed");
      break;
    }
    tokens = 0;
    for (int i = 0; i < whisper_full_n_segments(context); ++i) tokens += whisper_full_n_tokens(context, i);
  }
  state.counters["tokens"] = tokens;
  whisper_free(context);
}

// A whole transcription with the recognizer's own parameters (bench/BareWhisper.h) while other
// programs keep `busy` of this process's processors busy (spinning processes pinned to the last
// of them), on `threads` threads: does a thread fewer for each busy processor pay? Run it under
// taskset -c 0-3.
void fullBesideOtherWork(benchmark::State& state, const WhisperShape& shape) {
  const int busy = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const std::vector<int> processors = kiv::testing::allowedProcessors();
  if (static_cast<int>(processors.size()) < std::max(busy, threads)) {
    state.SkipWithError("needs more processors");
    return;
  }
  whisper_context* context = load(state, shape, true);
  if (context == nullptr) return;
  const whisper_full_params p = kiv::bench::bareWhisperParams(threads, "en", "");
  std::vector<std::unique_ptr<kiv::testing::SpinnerProcess>> others;
  for (int i = 0; i < busy; ++i)
    others.push_back(std::make_unique<kiv::testing::SpinnerProcess>(processors[processors.size() - 1 - i]));
  for (auto _ : state) {
    if (whisper_full(context, p, audio().data(), static_cast<int>(audio().size())) != 0) {
      state.SkipWithError("whisper_full failed");
      break;
    }
  }
  others.clear();
  whisper_free(context);
}

const bool registered = [] {
  whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
  for (const WhisperShape& shape : kShapes) {
    for (const bool quantized : {false, true}) {
      const std::string model = std::string(shape.name) + (quantized ? "_q5_1" : "_f16");
      for (auto [kind, run] : {std::pair{"encoder", &encoder}, std::pair{"full", &full}}) {
        benchmark::RegisterBenchmark(("BM_Whisper_" + std::string(kind) + "/" + model).c_str(),
                                     [=](benchmark::State& state) { run(state, shape, quantized); })
            ->ArgName("threads")
            ->Arg(1)
            ->Arg(4)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
      }
    }
  }
  for (const WhisperShape& shape : kShapes) {
    benchmark::RegisterBenchmark(("BM_Whisper_full_beside_other_work/" + std::string(shape.name) + "_q5_1").c_str(),
                                 [=](benchmark::State& state) { fullBesideOtherWork(state, shape); })
        ->ArgNames({"busy", "threads"})
        ->Args({0, 4})
        ->Args({1, 4})
        ->Args({1, 3})
        ->Args({2, 4})
        ->Args({2, 2})
        ->Args({3, 4})
        ->Args({3, 2})
        ->Args({3, 1})
        ->Args({4, 4})
        ->Args({4, 2})
        ->Args({4, 1})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
