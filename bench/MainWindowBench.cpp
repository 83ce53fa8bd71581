// One published change reaching an open overview page, as every partial transcript, state
// change and permission refresh does: the controller announces, the content view reads it,
// runs the rules and updates the toolbar and the hero card in place. "AndPaint" also lets Qt
// lay out and repaint (offscreen) what changed before the next change.
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QApplication& application() {
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_main_window";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Alternates between idle and listening, the change every dictation makes twice.
void flip(kiv::SimulatedVoiceAppController& model, bool listening) {
  model.state = listening ? kiv::VoiceSessionState(kiv::VoiceSessionState::Listening{})
                          : kiv::VoiceSessionState(kiv::VoiceSessionState::Idle{});
  model.busy = listening;
  model.displayTitle = listening ? "Listening\u2026" : "Ready";
  model.displaySystemImage = listening ? "waveform.circle.fill" : "mic.circle";
  model.publish();
}

void run(benchmark::State& state, bool paint) {
  application();
  kiv::SimulatedVoiceAppController model;
  kiv::InMemoryPreferencesStore defaults;
  kiv::VoiceContentView view({model, defaults, [](std::string_view) {}, [](std::string_view) {}, nullptr});
  view.resize(1000, 680);
  view.show();
  QCoreApplication::processEvents();
  bool listening = false;
  for (auto _ : state) {
    listening = !listening;
    flip(model, listening);
    // Qt lays out and repaints what the change touched.
    if (paint) QCoreApplication::processEvents();
  }
}

void BM_PublishedChangeOnOverview(benchmark::State& state) { run(state, false); }
void BM_PublishedChangeOnOverviewAndPaint(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_PublishedChangeOnOverview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishedChangeOnOverviewAndPaint)->Unit(benchmark::kMicrosecond);
