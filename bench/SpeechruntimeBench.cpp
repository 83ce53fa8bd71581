// The local Whisper runtime against a bare whisper_full call on the same generated model, the
// same audio and the same decoding parameters. Both run in one program, and the closing lines
// give the runtime's time as a ratio of the bare call's. Run with repetitions, for example
// --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "bench/BareWhisper.h"
#include "common/ManualExecutor.h"
#include "speechruntime/WhisperInferenceService.h"
#include "speechruntime/tests/WhisperTestModel.h"

namespace {

constexpr const char* language = "en";
constexpr const char* prompt = "Kiv Voice dictation.";

struct Setup {
  std::filesystem::path model;
  std::vector<float> samples = kiv::test::syntheticSpeechSamples(5);

  Setup() {
    whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
    model = std::filesystem::temp_directory_path() / ("kiv-bench-whisper-" + std::to_string(::getpid()) + ".bin");
    kiv::test::writeWhisperTestModel(model);
  }
  ~Setup() { std::filesystem::remove(model); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void bareWhisperFull(benchmark::State& state) {
  whisper_context* context = kiv::bench::loadBareWhisper(setup().model.c_str());
  if (context == nullptr) {
    state.SkipWithError("the model did not load");
    return;
  }
  const whisper_full_params p = kiv::bench::bareWhisperParams(kiv::whisperThreadCount(), language, prompt);
  const auto& samples = setup().samples;
  for (auto _ : state) {
    if (whisper_full(context, p, samples.data(), static_cast<int>(samples.size())) != 0) {
      state.SkipWithError("whisper_full failed");
      break;
    }
    std::string text;
    for (int i = 0; i < whisper_full_n_segments(context); ++i) text += whisper_full_get_segment_text(context, i);
    benchmark::DoNotOptimize(text);
  }
  whisper_free(context);
}

// Measured from the request to the completion on the main executor, as a caller sees it.
void whisperInferenceService(benchmark::State& state) {
  kiv::ManualExecutor main;
  kiv::WhisperInferenceService service(main);
  using Result = kiv::WhisperInferenceService::Result<kiv::WhisperTranscription>;
  auto run = [&] {
    std::optional<Result> out;
    service.transcribeWithLanguage(setup().samples, setup().model, language, {}, prompt,
                                   std::make_shared<kiv::WhisperCancellation>(), [&](Result r) { out = std::move(r); });
    while (!out) {
      main.waitForWork(std::chrono::minutes(5));
      main.runUntilIdle();
    }
    return std::move(*out);
  };
  if (!run()) {  // loads the model, as the bare benchmark does before its loop
    state.SkipWithError("the runtime failed");
    return;
  }
  for (auto _ : state) {
    Result result = run();
    if (!result) {
      state.SkipWithError("the runtime failed");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}

// What the runtime adds around the decoder, alone: the same request against an engine that
// answers at once, so other load on the machine hardly blurs it.
class InstantEngine final : public kiv::WhisperEngine {
 public:
  kiv_whisper_context* createContext(const char*) override { return reinterpret_cast<kiv_whisper_context*>(this); }
  void freeContext(kiv_whisper_context*) override {}
  std::int32_t detectLanguage(kiv_whisper_context*, const float*, std::int32_t, std::int32_t, float*,
                              std::int32_t) override {
    return -1;
  }
  std::int32_t transcribe(kiv_whisper_context*, const float*, std::int32_t, const char*, const char*, std::int32_t,
                          kiv_whisper_abort_callback abort, void* userData) override {
    return abort(userData) ? -6 : 0;
  }
  std::int32_t segmentCount(kiv_whisper_context*) override { return 1; }
  const char* segmentText(kiv_whisper_context*, std::int32_t) override { return " w1000"; }
};

void runtimeOverheadAlone(benchmark::State& state) {
  kiv::ManualExecutor main;
  kiv::WhisperInferenceService service(main, std::make_shared<InstantEngine>());
  using Result = kiv::WhisperInferenceService::Result<kiv::WhisperTranscription>;
  for (auto _ : state) {
    std::optional<Result> out;
    service.transcribeWithLanguage(setup().samples, setup().model, language, {}, prompt,
                                   std::make_shared<kiv::WhisperCancellation>(), [&](Result r) { out = std::move(r); });
    while (!out) {
      main.waitForWork(std::chrono::minutes(1));
      main.runUntilIdle();
    }
    benchmark::DoNotOptimize(out);
  }
}

// The fastest repetition is the one least disturbed by other work on the machine.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(bareWhisperFull)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(whisperInferenceService)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(runtimeOverheadAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", fastest);

// Passes every run on to the console and keeps the fastest time per iteration of each benchmark
// (in seconds) for the closing lines.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [it, added] = fastest_.try_emplace(run.run_name.function_name, seconds);
      if (!added) it->second = std::min(it->second, seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatio() const {
    auto time = [this](const char* name) {
      auto it = fastest_.find(name);
      return it == fastest_.end() ? 0.0 : it->second;
    };
    const double bare = time("bareWhisperFull"), runtime = time("whisperInferenceService");
    const double overhead = time("runtimeOverheadAlone");
    if (bare > 0 && runtime > 0) std::printf("runtime / bare whisper_full (fastest runs) = %.4f\n", runtime / bare);
    if (bare > 0 && overhead > 0) {
      std::printf("runtime overhead alone = %.1f us, (bare + overhead) / bare = %.6f\n", overhead * 1e6,
                  (bare + overhead) / bare);
    }
  }

 private:
  std::map<std::string, double> fastest_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
