// The desktop dictation scene 20 times with the real program: right Ctrl held while an
// espeak-ng sentence plays, released, and the time until the text is readable in the target
// window's field. Each run is split into the capture's stop (release until the program logs the
// captured audio handed to recognition), recognition (until the recognized text, which includes
// whisper_full on the generated model), cleanup, rules and safety (until the text is ready) and
// the insertion, from the program's own latency lines; p50 and p95 of each are the counters.
// Exact undo puts the field back between runs, untimed. The program starts its own desktop.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"

#include "bench/DictationSplit.h"

#include <benchmark/benchmark.h>


namespace {

using namespace kiv::testing::desktop;
using kiv::bench::DictationSplit;

void BM_ReleaseToReadableOnDesktop(benchmark::State& state) {
  DictationScene scene;
  scene.start();
  const fs::path wav = scene.pulse->speak("The quick brown fox jumps over the lazy dog.");
  const std::string before = "Notes:  end";
  DictationSplit split;
  for (auto _ : state) {
    const auto [released, run] = DictationSplit::timeOneDictation(state, scene, wav, before);
    split.add(run, released, scene.app->log());
    // Back to the text the next run starts from.
    scene.keyboard->chord({XK_Alt_L, XK_Shift_L, XK_space});
    waitUntil([&] { return scene.window->state("textEdit").text == before; }, 10s);
    scene.window->setText("textEdit", before);
    state.ResumeTiming();
  }
  split.report(state);
}
BENCHMARK(BM_ReleaseToReadableOnDesktop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
