#pragma once
// The split of one dictation run on a desktop, shared by the X11 and Wayland scene benchmarks:
// from the key's release, the capture's stop (until the program logs the captured audio handed
// to recognition), recognition (until the recognized text), cleanup, rules and safety (until
// the text is ready) and the insertion, from the program's own latency lines; reported as p50
// and p95 counters with the runs that never showed the text.
#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::bench {

class DictationSplit {
 public:
  using Clock = std::chrono::steady_clock;

  struct Run {
    bool readable = false;
    std::optional<Clock::time_point> captureStopped;
    Clock::time_point end;
  };
  // Watches one run from `released` for at most 90 s: `handed()` turns true once the audio went
  // to recognition, `changed()` once the field's text changed, `gaveUp()` once the program
  // reported that it found no field.
  static Run watch(Clock::time_point released, const std::function<bool()>& handed,
                   const std::function<bool()>& changed, const std::function<bool()>& gaveUp) {
    Run run;
    const Clock::time_point limit = released + std::chrono::seconds(90);
    while (Clock::now() < limit) {
      if (!run.captureStopped && handed()) run.captureStopped = Clock::now();
      if (changed()) {
        run.readable = true;
        break;
      }
      if (gaveUp()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.end = Clock::now();
    return run;
  }

  // One dictation of `wav` into the X11 scene's field "textEdit", which is set to `before`
  // first; `keyDown` runs between the two. The run ends when the text is readable (or the
  // program found no field).
  template <class Scene, class Path>
  static std::pair<Clock::time_point, Run> dictateOnce(Scene& scene, const Path& wav, const std::string& before,
                                                       const std::function<void()>& keyDown = {}) {
    scene.focusField("textEdit", before, 7);
    const std::size_t handed = scene.app->count("classification=inference_started");
    if (keyDown) keyDown();
    const Clock::time_point released = scene.dictate(wav);
    const Run run = watch(
        released, [&] { return scene.app->count("classification=inference_started") > handed; },
        [&] { return scene.window->state("textEdit").text != before; },
        [&] { return scene.app->logged("Final target recovery unavailable reason=no_focused_element"); });
    return {released, run};
  }

  // dictateOnce timed: the iteration's time is the release until the text is readable, the
  // field's set-up untimed. Returns with the timing paused, so the caller may undo it untimed.
  template <class Scene, class Path>
  static std::pair<Clock::time_point, Run> timeOneDictation(benchmark::State& state, Scene& scene, const Path& wav,
                                                            const std::string& before) {
    state.PauseTiming();
    const auto timed = dictateOnce(scene, wav, before, [&] { state.ResumeTiming(); });
    state.SetIterationTime(std::chrono::duration<double>(timed.second.end - timed.first).count());
    state.PauseTiming();
    return timed;
  }

  // One run released at `released`, with the program's log after it.
  void add(const Run& run, Clock::time_point released, const std::string& log) {
    const auto& captureStopped = run.captureStopped;
    const auto end = run.end;
    if (!run.readable || !captureStopped) {
      ++missed_;
      return;
    }
    const auto ms = [](auto duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    const double stop = ms(*captureStopped - released);
    const double speechFinal = lastStage(log, "speech_final");
    const double textReady = lastStage(log, "text_ready");
    parts_["total"].push_back(ms(end - released));
    parts_["capture_stop"].push_back(stop);
    parts_["recognition"].push_back(speechFinal - stop);
    parts_["cleanup_rules_safety"].push_back(textReady - speechFinal);
    parts_["insertion"].push_back(lastStage(log, "insertion"));
    parts_["all_but_recognition"].push_back(ms(end - released) - (speechFinal - stop));
  }

  // The p50 and p95 of each part and the missed runs, by counter name.
  std::map<std::string, double> counters() const {
    std::map<std::string, double> figures;
    for (const auto& [name, values] : parts_) {
      figures[name + "_p50_ms"] = percentile(values, 0.5);
      figures[name + "_p95_ms"] = percentile(values, 0.95);
    }
    figures["missed"] = missed_;
    return figures;
  }
  void report(benchmark::State& state) const {
    for (const auto& [name, value] : counters()) state.counters[name] = value;
  }

 private:
  static double lastStage(const std::string& log, const std::string& stage) {
    const std::string key = "stage=" + stage + " elapsed_ms=";
    const auto at = log.rfind(key);
    return at == std::string::npos ? -1 : std::stod(log.substr(at + key.size()));
  }

  std::map<std::string, std::vector<double>> parts_;
  int missed_ = 0;
};

}  // namespace kiv::bench
