// One capture and one direct insertion of 16000 characters on the simulated desktop: the cost
// of our own checks, walks and read-back, without any real application behind them. And the
// save of a pasteboard at the paste's limits, which a paste does before it writes anything.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "common/Logger.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedDesktop.h"
#include "platform/sim/SimulatedEventPostingAccess.h"
#include "platform/sim/SimulatedKeyEventPoster.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "platform/sim/SimulatedSecureEventInput.h"

#include <benchmark/benchmark.h>

namespace {

struct World {
  kiv::SimulatedDesktop desktop;
  kiv::SimulatedSecureEventInput secureInput;
  kiv::SimulatedEventPostingAccess posting;
  kiv::ManualExecutor executor;
  kiv::SimulatedPasteboard pasteboard;
  kiv::SimulatedKeyEventPoster keyEvents{executor};
  kiv::SimulatedKeyboardLayout layout;
  kiv::AccessibilityElement application = desktop.addApplication(4242, "com.example.editor");
  // A field a few levels down a window, as in a typical editor.
  kiv::AccessibilityElement field =
      desktop.addTextField(desktop.addChain(desktop.addWindow(application), 6), "Dear team,\n", {11, 0});
  kiv::TextInsertionService service{
      {desktop, desktop, secureInput, posting, executor, pasteboard, keyEvents, layout, {}}};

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

// 128 items, 1024 representations, 64 MiB in all: the most a paste saves before it refuses.
void BM_CapturePasteboardAtTheLimits(benchmark::State& state) {
  using Transaction = kiv::CompatibilityPasteboardTransaction;
  kiv::SimulatedPasteboard pasteboard;
  const auto limits = Transaction::serviceLimits;
  const std::size_t perRepresentation = static_cast<std::size_t>(limits.maximumBytes / limits.maximumRepresentations);
  std::vector<kiv::SimulatedPasteboard::Item> items(static_cast<std::size_t>(limits.maximumItems));
  for (auto& item : items) {
    for (int t = 0; t < limits.maximumRepresentations / limits.maximumItems; ++t) {
      item.push_back({"type." + std::to_string(t), kiv::PasteboardData(perRepresentation, 'x')});
    }
  }
  pasteboard.setContents(std::move(items));
  for (auto _ : state) {
    auto snapshot = Transaction::capture(pasteboard, limits);
    if (!snapshot) state.SkipWithError("capture refused");
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_CapturePasteboardAtTheLimits)->Unit(benchmark::kMillisecond);
