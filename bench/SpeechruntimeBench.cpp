// The local Whisper runtime against a bare whisper_full call on the same generated model, the
// same audio and the same decoding parameters. Both run in one program, and the closing line
// gives the runtime's time as a ratio of the bare call's.
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <optional>
#include <map>
#include <string>
#include <vector>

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
  whisper_context_params contextParams = whisper_context_default_params();
  contextParams.use_gpu = true;
  contextParams.flash_attn = true;
  whisper_context* context = whisper_init_from_file_with_params(setup().model.c_str(), contextParams);
  if (context == nullptr) {
    state.SkipWithError("the model did not load");
    return;
  }
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  p.n_threads = kiv::whisperThreadCount();
  p.no_context = true;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.initial_prompt = prompt;
  p.language = language;
  p.suppress_blank = true;
  p.suppress_nst = true;
  p.temperature = 0.0f;
  p.temperature_inc = 0.2f;
  p.entropy_thold = 2.4f;
  p.logprob_thold = -1.0f;
  p.no_speech_thold = 0.6f;
  p.greedy.best_of = 5;
  p.beam_search.beam_size = 5;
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

BENCHMARK(bareWhisperFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(whisperInferenceService)->Unit(benchmark::kMillisecond)->UseRealTime();

// Passes every run on to the console and keeps the mean time per iteration of each benchmark.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto& [sum, count] = times_[run.run_name.function_name];
      sum += run.GetAdjustedRealTime();
      ++count;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatio() const {
    auto mean = [this](const char* name) {
      auto it = times_.find(name);
      return it == times_.end() ? 0.0 : it->second.first / it->second.second;
    };
    const double bare = mean("bareWhisperFull"), runtime = mean("whisperInferenceService");
    if (bare > 0 && runtime > 0) std::printf("runtime / bare whisper_full = %.4f\n", runtime / bare);
  }

 private:
  std::map<std::string, std::pair<double, int>> times_;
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
