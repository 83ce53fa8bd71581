// The Wayland dictation scene 20 times with the real program, beside the X11 one
// (DesktopDictationBench.cpp): right Ctrl held through sway's key binding (typed on the virtual
// keyboard) while an espeak-ng sentence plays, released, and the time until the text is
// readable in the target window's field, split as the X11 scene's runs are. The binding runs
// `KivVoiceKey --dictation release`, the key sender that hands the key over, so the split's
// capture stop includes that launch. Exact undo puts the field back between runs,
// untimed. sway refuses root: as root, run it through testsupport/as-unprivileged-user.sh.
#include "KivVeskVoice/KivVeskVoiceApp/tests/wayland/WaylandDictationScene.h"

#include "bench/DictationSplit.h"

#include <benchmark/benchmark.h>


namespace {

using namespace kiv::testing::desktop;
using kiv::bench::DictationSplit;

void BM_ReleaseToReadableOnWayland(benchmark::State& state) {
  if (auto reason = kiv::testing::SwayCompositor::unavailableReason()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  WaylandDictationScene scene;
  scene.start();
  const fs::path wav = scene.pulse->speak("The quick brown fox jumps over the lazy dog.");
  const std::string before = "Notes:  end";
  DictationSplit split;
  for (auto _ : state) {
    state.PauseTiming();
    scene.focusField("textEdit", before, 7);
    const std::size_t handed = scene.app->count("classification=inference_started");
    const std::size_t ended = scene.sessionEnds();
    state.ResumeTiming();
    const Clock::time_point released = scene.dictate(wav, true);
    const auto run = DictationSplit::watch(
        released, [&] { return scene.app->count("classification=inference_started") > handed; },
        [&] { return scene.window->state("textEdit").text != before; }, [&] { return scene.sessionEnds() > ended; });
    state.SetIterationTime(std::chrono::duration<double>(run.end - released).count());
    state.PauseTiming();
    split.add(run, released, scene.app->log());
    // Back to the text the next run starts from.
    scene.key("--undo", "press");
    waitUntil([&] { return scene.window->state("textEdit").text == before; }, 10s);
    scene.window->setText("textEdit", before);
    state.ResumeTiming();
  }
  split.report(state);
}
BENCHMARK(BM_ReleaseToReadableOnWayland)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
