// What a user waits for with each model: the real program on the desktop scene dictates into a
// Qt field with a generated model of the test, the fast (base, q5_1) and the recommended (small,
// q5_1) shape installed, and beside it whisper_full bare, with the recognizer's parameters, on the
// same sentence in the same language (English, the program's fixed language here) and threads.
// The program, its servers and the bare calls all take this process's processors, so run it
// under taskset to time 1, 2 or 4 processors:
//
//   taskset -c 0-3 build/bench/bench_model_shapes_dictation --benchmark_filter=small
//
// KIV_BENCH_DICTATIONS: dictations per model (10).
//
// Counters (milliseconds, p50 and p95 over the iterations): total (release until the text is
// readable in the field), recognized (release until the recognized text, from the program's
// own line; recognition starts at the release), the parts of bench/DictationSplit.h, and
// bare_full, one bare call right after each dictation so that the two meet the same load;
// ratio_p50 is the median of each dictation's recognized over its bare call. bare_detect is the
// language detection that the automatic language mode adds before whisper_full (not in the
// program's run here). threads: what the recognizer takes on these processors when nothing
// else runs there. The models' folder and quantizer: bench/WhisperShapes.h.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"

#include "bench/BareWhisper.h"
#include "bench/DictationSplit.h"
#include "bench/Percentile.h"
#include "bench/WhisperShapes.h"
#include "common/Processors.h"
#include "speechruntime/InferenceBackends.h"
#include "speechruntime/tests/WhisperTestModel.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace kiv::testing::desktop;
using kiv::bench::DictationSplit;

constexpr const char* kSentence = "The quick brown fox jumps over the lazy dog.";

// whisper.cpp alone in this process, on the sentence with the silence the program records around
// it (the key is held 0.3 s before and after the speech), with the recognizer's parameters.
class Bare {
 public:
  Bare(const fs::path& model, const fs::path& wav, int threads) : threads_(threads) {
    samples_.assign(4800, 0.0f);
    const std::vector<float> speech = kiv::test::readWav16k(wav);
    samples_.insert(samples_.end(), speech.begin(), speech.end());
    samples_.insert(samples_.end(), 4800, 0.0f);
    if (kiv::loadInferenceBackends().ready) context_ = kiv::bench::loadBareWhisper(model.c_str());
  }
  ~Bare() {
    if (context_) whisper_free(context_);
  }
  Bare(const Bare&) = delete;
  Bare& operator=(const Bare&) = delete;
  bool loaded() const { return context_ != nullptr; }

  // Milliseconds of one whisper_full in English (the program's fixed language here); none when
  // it fails.
  std::optional<double> full() {
    const auto start = Clock::now();
    const whisper_full_params p = kiv::bench::bareWhisperParams(threads_, "en", "");
    if (whisper_full(context_, p, samples_.data(), static_cast<int>(samples_.size())) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  // Milliseconds of the language detection that the automatic language mode adds.
  std::optional<double> detect() {
    const auto start = Clock::now();
    if (kiv::bench::bareWhisperDetect(context_, samples_, threads_).empty()) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

 private:
  int threads_;
  std::vector<float> samples_;
  whisper_context* context_ = nullptr;
};

double lastStage(const std::string& log, const std::string& stage) {
  const std::string key = "stage=" + stage + " elapsed_ms=";
  const auto at = log.rfind(key);
  return at == std::string::npos ? -1 : std::stod(log.substr(at + key.size()));
}

void releaseToText(benchmark::State& state, const fs::path& model) {
  if (model.empty()) {
    state.SkipWithError("no model: whisper.cpp's quantizer is not available");
    return;
  }
  const int threads = kiv::activeProcessorCount(1, 4);
  DictationScene scene(true, model);
  const fs::path wav = scene.pulse->speak(kSentence);
  Bare bare(model, wav, threads);
  const auto detect = bare.loaded() ? bare.detect() : std::nullopt;
  if (!detect || !bare.full()) {  // the first call also warms the bare context up
    state.SkipWithError("the bare calls failed");
    return;
  }
  scene.start();
  const std::string before = "Notes:  end";
  DictationSplit split;
  std::vector<double> recognized, bareFull, ratios;
  for (auto _ : state) {
    const auto [released, run] = DictationSplit::timeOneDictation(state, scene, wav, before);
    const std::string log = scene.app->log();
    split.add(run, released, log);
    // The bare call right after each dictation, so that both meet the same load.
    const auto alone = bare.full();
    if (run.readable && alone) {
      recognized.push_back(lastStage(log, "speech_final"));
      bareFull.push_back(*alone);
      ratios.push_back(recognized.back() / *alone);
    }
    scene.keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space});
    waitUntil([&] { return scene.window->state("textEdit").text == before; }, 10s);
    scene.window->setText("textEdit", before);
    state.ResumeTiming();
  }
  split.report(state);
  using kiv::bench::percentile;
  state.counters["recognized_p50_ms"] = percentile(recognized, 0.5);
  state.counters["recognized_p95_ms"] = percentile(recognized, 0.95);
  state.counters["bare_full_p50_ms"] = percentile(bareFull, 0.5);
  state.counters["bare_full_p95_ms"] = percentile(bareFull, 0.95);
  state.counters["bare_detect_ms"] = *detect;
  state.counters["ratio_p50"] = percentile(ratios, 0.5);
  state.counters["threads"] = threads;
}

const bool registered = [] {
  whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
  const char* asked = std::getenv("KIV_BENCH_DICTATIONS");
  const int dictations = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 10;
  const auto add = [dictations](const std::string& name, std::function<fs::path()> model) {
    benchmark::RegisterBenchmark(("BM_ReleaseToText/" + name).c_str(),
                                 [model](benchmark::State& state) { releaseToText(state, model()); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(dictations);
  };
  add("test_model", [] {
    const fs::path file = fs::temp_directory_path() / ("kiv-bench-test-model-" + std::to_string(::getpid()) + ".bin");
    if (!fs::exists(file)) kiv::test::writeWhisperTestModel(file);
    return file;
  });
  add("base_q5_1", [] { return kiv::bench::WhisperShapeModels::shared().file(kiv::bench::kWhisperBase, true); });
  add("small_q5_1", [] { return kiv::bench::WhisperShapeModels::shared().file(kiv::bench::kWhisperSmall, true); });
  return true;
}();

}  // namespace
