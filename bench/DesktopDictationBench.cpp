// The desktop dictation scene 20 times with the real program: right Ctrl held while an
// espeak-ng sentence plays, released, and the time until the text is readable in the target
// window's field. Each run is split into the capture's stop (release until the program logs the
// captured audio handed to recognition), recognition (until the recognized text, which includes
// whisper_full on the generated model), cleanup, rules and safety (until the text is ready) and
// the insertion, from the program's own latency lines; p50 and p95 of each are the counters.
// Exact undo puts the field back between runs, untimed. The program starts its own desktop.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"

#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

using namespace kiv::testing::desktop;
using kiv::bench::percentile;

double lastStage(const std::string& log, const std::string& stage) {
  const std::string key = "stage=" + stage + " elapsed_ms=";
  const auto at = log.rfind(key);
  return at == std::string::npos ? -1 : std::stod(log.substr(at + key.size()));
}

void BM_ReleaseToReadableOnDesktop(benchmark::State& state) {
  DictationScene scene;
  scene.start();
  const fs::path wav = scene.pulse->speak("The quick brown fox jumps over the lazy dog.");
  const std::string before = "Notes:  end";
  std::map<std::string, std::vector<double>> parts;
  int missed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.focusField("textEdit", before, 7);
    const std::size_t handed = scene.app->count("classification=inference_started");
    state.ResumeTiming();
    const Clock::time_point released = scene.dictate(wav);
    std::optional<Clock::time_point> captureStopped;
    const Clock::time_point limit = released + 90s;
    bool readable = false;
    while (Clock::now() < limit) {
      if (!captureStopped && scene.app->count("classification=inference_started") > handed)
        captureStopped = Clock::now();
      if (scene.window->state("textEdit").text != before) {
        readable = true;
        break;
      }
      if (scene.app->logged("Final target recovery unavailable reason=no_focused_element")) break;
      std::this_thread::sleep_for(2ms);
    }
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - released).count());
    state.PauseTiming();
    const std::string log = scene.app->log();
    if (!readable || !captureStopped) {
      ++missed;
    } else {
      const double stop = std::chrono::duration<double, std::milli>(*captureStopped - released).count();
      const double speechFinal = lastStage(log, "speech_final");
      const double textReady = lastStage(log, "text_ready");
      parts["total"].push_back(std::chrono::duration<double, std::milli>(end - released).count());
      parts["capture_stop"].push_back(stop);
      parts["recognition"].push_back(speechFinal - stop);
      parts["cleanup_rules_safety"].push_back(textReady - speechFinal);
      parts["insertion"].push_back(lastStage(log, "insertion"));
      parts["all_but_recognition"].push_back(
          std::chrono::duration<double, std::milli>(end - released).count() - (speechFinal - stop));
    }
    // Back to the text the next run starts from.
    scene.keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space});
    waitUntil([&] { return scene.window->state("textEdit").text == before; }, 10s);
    scene.window->setText("textEdit", before);
    state.ResumeTiming();
  }
  for (const auto& [name, values] : parts) {
    state.counters[name + "_p50_ms"] = percentile(values, 0.5);
    state.counters[name + "_p95_ms"] = percentile(values, 0.95);
  }
  state.counters["missed"] = missed;
}
BENCHMARK(BM_ReleaseToReadableOnDesktop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
