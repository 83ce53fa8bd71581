// What the Conductor settings redraw per keystroke: the text preference card's counter over an
// 8192-scalar text, and the whole pane after one edit of a full routine text (4096 scalars, 32
// Voice Routines), the edit stored by the coordinator and its derived lists read again.
#include "KivVeskVoice/ConductorViews/VoiceConductorSettings.h"
#include "KivVeskVoice/Settings/VoiceTextPreferenceSectionModel.h"
#include "bench/ConductorCoordinatorBenchSupport.h"
#include "common/TextUnits.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace kiv;
using namespace kiv::coordinator_bench;

void BM_TextPreferenceCardPerKeystroke(benchmark::State& state) {
  std::string text;
  while (scalarCount(text) < 8192) text += "集中モードにして => 仕事モード\n";
  text = std::string(prefixScalars(text, 8192));
  for (auto _ : state) benchmark::DoNotOptimize(VoiceTextPreferenceSectionModel::make(text, 8192, false));
}
BENCHMARK(BM_TextPreferenceCardPerKeystroke)->Unit(benchmark::kMicrosecond);

// 64 lines of 63 scalars, two phrases for each of 32 Shortcuts, one letter more in the first: 4096.
std::string fullRoutineText() {
  std::string text;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 2; ++j) {
      char line[80];
      // 20 + 29 filler letters + " => " + 10 = 63 scalars; the first line has one letter more.
      const int filler = i == 0 && j == 0 ? 30 : 29;
      std::snprintf(line, sizeof line, "routine %02d phrase %d %.*s => Routine %02d", i, j, filler,
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", i);
      if (!text.empty()) text += '\n';
      text += line;
    }
  }
  return text;
}

void BM_SettingsPaneAfterOneRoutineEdit(benchmark::State& state) {
  CoordinatorWorld world;
  auto& coordinator = *world.coordinator;
  SimulatedWorkspace workspace;
  VoiceConductorSettings pane(coordinator, false, workspace);
  const std::string full = fullRoutineText();
  // The keystroke: the last filler letter of the last phrase.
  std::string shorter = full;
  shorter.erase(full.size() - std::string_view(" => Routine 31").size() - 1, 1);
  pane.setShortcutNamesText(full);
  if (scalarCount(full) != 4096 || coordinator.shortcutNamesText() != full || coordinator.activeVoiceRoutines().size() != 32)
    state.SkipWithError("the routine text is not 32 routines in 4096 scalars");
  bool typed = false;
  for (auto _ : state) {
    // Each keystroke either deletes or types back that letter.
    pane.setShortcutNamesText(typed ? full : shorter);
    typed = !typed;
    benchmark::DoNotOptimize(pane.model());
  }
  if (coordinator.voiceRoutineCount() != 32) state.SkipWithError("an edit was refused");
}
BENCHMARK(BM_SettingsPaneAfterOneRoutineEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
