// What the Conductor settings redraw per keystroke: the text preference card's counter over an
// 8192-scalar text, and the whole pane after one edit of a full routine text (4096 scalars, 32
// routines: Voice Routines only, or half of them Context Routines), the edit stored by the
// coordinator and its derived lists read again.
#include "KivVeskVoice/ConductorViews/VoiceConductorSettings.h"
#include "KivVeskVoice/SharedViews/VoiceTextPreferenceSectionModel.h"
#include "bench/ConductorCoordinatorBenchSupport.h"
#include "common/TextUnits.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

// 64 lines of 63 scalars, spread evenly over `shortcuts` Shortcuts, one letter more in the first
// line: 4096 scalars.
std::string fullRoutineText(int shortcuts) {
  std::string text;
  for (int line = 0; line < 64; ++line) {
    const int i = line / (64 / shortcuts);
    char buffer[80];
    // 20 + 29 filler letters + " => " + 10 = 63 scalars.
    std::snprintf(buffer, sizeof buffer, "routine %02d phrase %d %.*s => Routine %02d", i, line % (64 / shortcuts),
                  line == 0 ? 30 : 29, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", i);
    if (!text.empty()) text += '\n';
    text += buffer;
  }
  return text;
}

// Argument: the number of Context Routines beside the Voice Routines, 32 routines in all.
void BM_SettingsPaneAfterOneRoutineEdit(benchmark::State& state) {
  const int contextCount = static_cast<int>(state.range(0));
  CoordinatorWorld world;
  auto& coordinator = *world.coordinator;
  SimulatedWorkspace workspace;
  VoiceConductorSettings pane(coordinator, false, workspace);
  std::vector<ConductorContextRoutine> contextRoutines;
  for (int n = 0; n < contextCount; ++n)
    contextRoutines.push_back({Uuid::random(), "rewrite selection " + std::to_string(n), "Rewrite " + std::to_string(n)});
  coordinator.replaceContextRoutines(contextRoutines);
  const std::string full = fullRoutineText(32 - contextCount);
  // The keystroke: the last filler letter of the last phrase, before " => Routine NN".
  std::string shorter = full;
  shorter.erase(full.size() - std::string_view(" => Routine NN").size() - 1, 1);
  pane.setShortcutNamesText(full);
  if (scalarCount(full) != 4096 || coordinator.shortcutNamesText() != full ||
      coordinator.activeVoiceRoutines().size() + pane.validatedContextRoutines().size() != 32)
    state.SkipWithError("the routine text is not 32 usable routines in 4096 scalars");
  bool typed = false;
  for (auto _ : state) {
    // Each keystroke either deletes or types back that letter.
    pane.setShortcutNamesText(typed ? full : shorter);
    typed = !typed;
    benchmark::DoNotOptimize(pane.model());
  }
  if (coordinator.voiceRoutineCount() != 32) state.SkipWithError("an edit was refused");
}
BENCHMARK(BM_SettingsPaneAfterOneRoutineEdit)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
