// One published change reaching an open overview page, as every partial transcript, state
// change and permission refresh does: the controller announces, the content view reads it,
// runs the rules and updates the toolbar and the hero card in place. "AndPaint" also lets Qt
// lay out and repaint (offscreen) what changed before the next change.
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "bench/DictionaryRulesText.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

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

// Each keystroke in the dictionary editor publishes the whole rules text; the open Dictionary
// page reads it, counts both texts and updates its card in place.
void BM_KeystrokeOnDictionaryPage(benchmark::State& state) {
  application();
  kiv::SimulatedVoiceAppController model;
  kiv::InMemoryPreferencesStore defaults;
  model.rulesText = kiv::bench::dictionaryRulesText(8192);
  model.dictionaryText = kiv::bench::dictionaryRulesText(2048);
  kiv::VoiceContentView view({model, defaults, [](std::string_view) {}, [](std::string_view) {}, nullptr});
  view.select(kiv::VoiceAppSection::dictionary);
  view.resize(1000, 680);
  view.show();
  QCoreApplication::processEvents();
  bool typed = false;
  for (auto _ : state) {
    typed = !typed;
    if (typed) {
      model.rulesText.push_back('x');
    } else {
      model.rulesText.pop_back();
    }
    model.publish();
  }
}

}  // namespace

BENCHMARK(BM_PublishedChangeOnOverview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishedChangeOnOverviewAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeOnDictionaryPage)->Unit(benchmark::kMicrosecond);
