// One capture and one direct insertion of 16000 characters on the simulated desktop: the cost
// of our own checks, walks and read-back, without any real application behind them.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "common/Logger.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedDesktop.h"
#include "platform/sim/SimulatedEventPostingAccess.h"
#include "platform/sim/SimulatedSecureEventInput.h"

#include <benchmark/benchmark.h>

namespace {

struct World {
  kiv::SimulatedDesktop desktop;
  kiv::SimulatedSecureEventInput secureInput;
  kiv::SimulatedEventPostingAccess posting;
  kiv::ManualExecutor executor;
  kiv::AccessibilityElement application = desktop.addApplication(4242, "com.example.editor");
  // A field a few levels down a window, as in a typical editor.
  kiv::AccessibilityElement field =
      desktop.addTextField(desktop.addChain(desktop.addWindow(application), 6), "Dear team,\n", {11, 0});
  kiv::TextInsertionService service{{desktop, desktop, secureInput, posting, executor, {}}};

  World() {
    desktop.focus(field);
    // Every capture logs one line; writing it is not the cost being measured.
    kiv::Logger::setSink([](const kiv::LogRecord&) {});
  }
  ~World() { kiv::Logger::setSink({}); }
};

void BM_CaptureFocusedTarget(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    auto snapshot = world.service.captureFocusedTarget();
    if (!snapshot) state.SkipWithError("capture failed");
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_CaptureFocusedTarget)->Unit(benchmark::kMicrosecond);

void BM_DirectInsertion16000(benchmark::State& state) {
  World world;
  const std::string text(16000, 'w');
  for (auto _ : state) {
    state.PauseTiming();
    world.desktop.setStoredAttribute(world.field, kiv::AccessibilityAttribute::value, std::string("Dear team,\n"));
    world.desktop.setStoredAttribute(world.field, kiv::AccessibilityAttribute::selectedTextRange,
                                     kiv::AccessibilityRange{11, 0});
    auto snapshot = world.service.captureFocusedTarget();
    state.ResumeTiming();
    bool verified = false;
    world.service.insert(text, *snapshot, [&](auto result) { verified = result && result->deliveryVerified; });
    world.executor.runUntilIdle();
    if (!verified) state.SkipWithError("insertion not verified");
  }
}
BENCHMARK(BM_DirectInsertion16000)->Unit(benchmark::kMicrosecond);

}  // namespace
