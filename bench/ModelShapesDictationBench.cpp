// What a user waits for with each model: the real program on the desktop scene dictates into a
// Qt field with a generated model of the test, the fast (base, q5_1) and the recommended (small,
// q5_1) shape installed, and beside it whisper_full bare, with the recognizer's parameters, on the
// same sentence in the same language (English, the program's fixed language here) and threads.
// The program, its servers and the bare calls all take this process's processors, so run it
// under taskset to time 1, 2 or 4 processors:
//
//   taskset -c 0-3 build/bench/bench_model_shapes_dictation --benchmark_filter="base|small"
//
// Each model's scene runs in a child process of its own, one after the other.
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

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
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

// What one model's dictations gave: each one's release until the text was readable, and the
// counters; `error` says why there are none.
struct Figures {
  std::vector<double> seconds;
  std::map<std::string, double> counters;
  std::string error;
};

Figures failed(std::string why) {
  Figures figures;
  figures.error = std::move(why);
  return figures;
}

Figures dictateWith(const fs::path& model, int count) {
  const int threads = kiv::activeProcessorCount(1, 4);
  DictationScene scene(true, model);
  const fs::path wav = scene.pulse->speak(kSentence);
  Bare bare(model, wav, threads);
  const auto detect = bare.loaded() ? bare.detect() : std::nullopt;
  if (!detect || !bare.full()) return failed("the bare calls failed");  // the first call also warms the bare context up
  Figures figures;
  scene.start();
  const std::string before = "Notes:  end";
  DictationSplit split;
  std::vector<double> recognized, bareFull, ratios;
  for (int i = 0; i < count; ++i) {
    const auto [released, run] = DictationSplit::dictateOnce(scene, wav, before);
    figures.seconds.push_back(std::chrono::duration<double>(run.end - released).count());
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
  }
  figures.counters = split.counters();
  using kiv::bench::percentile;
  figures.counters["recognized_p50_ms"] = percentile(recognized, 0.5);
  figures.counters["recognized_p95_ms"] = percentile(recognized, 0.95);
  figures.counters["bare_full_p50_ms"] = percentile(bareFull, 0.5);
  figures.counters["bare_full_p95_ms"] = percentile(bareFull, 0.95);
  figures.counters["bare_detect_ms"] = *detect;
  figures.counters["ratio_p50"] = percentile(ratios, 0.5);
  figures.counters["threads"] = threads;
  return figures;
}

// `work` in a child process, its figures read back. libatspi joins the accessibility bus of the
// first desktop a process makes and never another (AtspiAccessibilityClient), so each model's
// scene gets a process of its own, and the models run one after the other in one run.
Figures inProcessOfItsOwn(const std::function<Figures()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) return failed("no pipe");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return failed("no process");
  if (child == 0) {
    ::close(ends[0]);
    Figures figures;
    try {
      figures = work();
    } catch (const std::exception& error) {
      figures.error = error.what();
    }
    const std::string text =
        nlohmann::json{{"seconds", figures.seconds}, {"counters", figures.counters}, {"error", figures.error}}.dump();
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(ends[1], text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    std::fflush(nullptr);
    // Not exit(): the parent's static objects (the models' folder) are the parent's to end.
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object())
    return failed(WIFSIGNALED(status) ? "the dictations' process ended by signal " + std::to_string(WTERMSIG(status))
                                      : std::string("the dictations' process gave no figures"));
  return {json.value("seconds", std::vector<double>{}), json.value("counters", std::map<std::string, double>{}),
          json.value("error", std::string())};
}

void releaseToText(benchmark::State& state, const fs::path& model, int count) {
  if (model.empty()) {
    state.SkipWithError("no model: whisper.cpp's quantizer is not available");
    return;
  }
  const Figures figures = inProcessOfItsOwn([&] { return dictateWith(model, count); });
  if (!figures.error.empty() || figures.seconds.size() != static_cast<std::size_t>(count)) {
    state.SkipWithError((figures.error.empty() ? "fewer dictations than asked for" : figures.error).c_str());
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) state.SetIterationTime(figures.seconds[i++]);
  for (const auto& [name, value] : figures.counters) state.counters[name] = value;
}

const bool registered = [] {
  whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
  const char* asked = std::getenv("KIV_BENCH_DICTATIONS");
  const int dictations = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 10;
  const auto add = [dictations](const std::string& name, std::function<fs::path()> model) {
    benchmark::RegisterBenchmark(("BM_ReleaseToText/" + name).c_str(),
                                 [model, dictations](benchmark::State& state) { releaseToText(state, model(), dictations); })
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
