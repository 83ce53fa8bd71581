// Whisper's encoder and a whole whisper_full call on generated models of the real "base" and
// "small" shapes (f16, and q5_1 through whisper.cpp's own quantizer), at 1 and 4 threads. The
// decoder runs a fixed budget of tokens (its end token is held back until then), so every run
// does the same work and two builds of the inference libraries compare by time alone:
// bench/compare-cpu-builds.sh runs this program built both ways, interleaved.
//
//   KIV_BENCH_WHISPER_MODELS   folder of the generated models, kept between runs (default: a
//                              temporary one, removed at the end)
//   KIV_WHISPER_QUANTIZE       whisper.cpp's quantizer (default: the one of the build's libraries)
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "speechruntime/tests/WhisperTestModel.h"
#ifdef KIV_BENCH_CPU_MODULES
#include "speechruntime/InferenceBackends.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kTokenBudget = 24;

struct Shape {
  const char* name;
  kiv::test::WhisperTestModelOptions options;
};
// The published sizes of the two models: width, heads, encoder and decoder layers.
const Shape kShapes[] = {
    {"base", {.state = 512, .heads = 8, .audioLayers = 6, .textLayers = 6}},
    {"small", {.state = 768, .heads = 12, .audioLayers = 12, .textLayers = 12}},
};

class Models {
 public:
  static Models& shared() {
    static Models models;
    return models;
  }
  // The model file, written when first asked for; empty when it cannot be made.
  fs::path file(const Shape& shape, bool quantized) {
    const fs::path f16 = folder_ / (std::string(shape.name) + "-f16.bin");
    if (!fs::exists(f16)) kiv::test::writeWhisperTestModel(f16, shape.options);
    if (!quantized) return f16;
    const fs::path q51 = folder_ / (std::string(shape.name) + "-q5_1.bin");
    if (!fs::exists(q51)) {
      const std::string command = "'" + quantizer() + "' '" + f16.string() + "' '" + q51.string() + "' q5_1 >/dev/null 2>&1";
      if (quantizer().empty() || std::system(command.c_str()) != 0) return {};
    }
    return q51;
  }

 private:
  Models() {
    if (const char* kept = std::getenv("KIV_BENCH_WHISPER_MODELS"); kept && *kept) {
      folder_ = kept;
      fs::create_directories(folder_);
    } else {
      folder_ = fs::temp_directory_path() / ("kiv-bench-whisper-cpu-" + std::to_string(::getpid()));
      fs::create_directories(folder_);
      temporary_ = true;
    }
  }
  ~Models() {
    std::error_code ignored;
    if (temporary_) fs::remove_all(folder_, ignored);
  }
  static std::string quantizer() {
    if (const char* given = std::getenv("KIV_WHISPER_QUANTIZE"); given && *given) return given;
#ifdef KIV_WHISPER_QUANTIZE
    return KIV_WHISPER_QUANTIZE;
#else
    return {};
#endif
  }
  fs::path folder_;
  bool temporary_ = false;
};

const std::vector<float>& audio() {
  static const std::vector<float> samples = kiv::test::syntheticSpeechSamples(5);
  return samples;
}

whisper_context* load(benchmark::State& state, const Shape& shape, bool quantized) {
#ifdef KIV_BENCH_CPU_MODULES
  if (!kiv::loadInferenceBackends().ready) {
    state.SkipWithError("no CPU module");
    return nullptr;
  }
#endif
  const fs::path model = Models::shared().file(shape, quantized);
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

void encoder(benchmark::State& state, const Shape& shape, bool quantized) {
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

void full(benchmark::State& state, const Shape& shape, bool quantized) {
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

const bool registered = [] {
  whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
  for (const Shape& shape : kShapes) {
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
  return true;
}();

}  // namespace
