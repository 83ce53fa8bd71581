// Key handling on the event path: one reducer step per key event, the shortcut's display name,
// and the scan for the key that types a character (once per guarded paste).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "KivVeskVoice/HotKeysInsertion/GlobalModifierOnlyHotKeyService.h"
#include "KivVeskVoice/HotKeysInsertion/ShortcutDisplayNameFormatter.h"
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "common/ManualExecutor.h"
#include "platform/linux/X11ModifierTracker.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/sim/SimulatedEventTap.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "textcore/GlobalHotKeyPressReducer.h"
#include "textcore/ModifierOnlyHotKeyArmReducer.h"
#include "textcore/PushToTalkReducer.h"

namespace kiv {
namespace {

// Reducer steps are fed from a fixed pseudo-random stream of inputs, so the compiler cannot
// fold the state machine and the branch predictor sees a real mix. One iteration is one step.
std::vector<std::uint8_t> inputStream(std::uint8_t kinds) {
  std::vector<std::uint8_t> ops(4096);
  std::uint32_t x = 2463534242u;
  for (auto& op : ops) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    op = static_cast<std::uint8_t>(x % kinds);
  }
  return ops;
}

void BM_GlobalHotKeyPressReducerStep(benchmark::State& state) {
  auto ops = inputStream(3);
  GlobalHotKeyPressReducer r;
  std::size_t i = 0;
  for (auto _ : state) {
    switch (ops[i++ & 4095]) {
      case 0:
        benchmark::DoNotOptimize(r.press());
        break;
      case 1:
        benchmark::DoNotOptimize(r.release());
        break;
      default:
        r.cancelUntilRelease();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobalHotKeyPressReducerStep);

// One event as the modifier-only service handles it: the press reducer, then the arm reducer.
void BM_ModifierOnlyChainStep(benchmark::State& state) {
  auto ops = inputStream(5);
  ModifierOnlyHotKeyPressReducer press;
  ModifierOnlyHotKeyArmReducer arm;
  std::size_t i = 0;
  for (auto _ : state) {
    switch (ops[i++ & 4095]) {
      case 0:
        benchmark::DoNotOptimize(arm.receive(press.targetFlagsChanged(true, true)));
        break;
      case 1:
        benchmark::DoNotOptimize(arm.receive(press.targetFlagsChanged(false, true)));
        break;
      case 2:
        benchmark::DoNotOptimize(arm.receive(press.companionInput()));
        break;
      case 3:
        benchmark::DoNotOptimize(arm.armDelayElapsed(press.isPressActive()));
        break;
      default:
        benchmark::DoNotOptimize(arm.receive(press.targetFlagsChanged(true, false)));
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModifierOnlyChainStep);

void BM_PushToTalkReducerStep(benchmark::State& state) {
  using Phase = PushToTalkReducer::SessionPhase;
  const Phase phases[] = {Phase::Idle{}, Phase::Listening{}, Phase::Processing{}, Phase::Ready{true}};
  auto ops = inputStream(3);
  auto phaseOf = inputStream(4);
  PushToTalkReducer r;
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t n = i++ & 4095;
    switch (ops[n]) {
      case 0:
        benchmark::DoNotOptimize(r.press(phases[phaseOf[n]]));
        break;
      case 1:
        r.captureStartResolved(phaseOf[n] != 0);
        break;
      default:
        benchmark::DoNotOptimize(r.release(phases[phaseOf[n]]));
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushToTalkReducerStep);

void displayName(benchmark::State& state, VoicePushToTalkShortcut shortcut, std::optional<std::string> label) {
  ShortcutDisplayNameFormatter::semanticKeyLabels();  // built once, before timing
  for (auto _ : state) benchmark::DoNotOptimize(ShortcutDisplayNameFormatter::displayName(shortcut, label));
}
BENCHMARK_CAPTURE(displayName, CommandA, VoicePushToTalkShortcut(0, VoiceShortcutModifiers::command), "a");
BENCHMARK_CAPTURE(displayName, FrenchEAcute, VoicePushToTalkShortcut(19, VoiceShortcutModifiers::command), "é");
BENCHMARK_CAPTURE(displayName, AllModifiersF5, VoicePushToTalkShortcut(96, VoiceShortcutModifiers::allowed), "\uF708");
BENCHMARK_CAPTURE(displayName, UnusableLabel, VoicePushToTalkShortcut(50, VoiceShortcutModifiers::command), "\uF8FF");

// A character that no key types scans all 128 key codes.
void unmodifiedKeyCode(benchmark::State& state, XkbKeyboardLayout::Names names, std::string character) {
  XkbKeyboardLayout layout(names);
  TISKeyboardLayoutTranslator translator(layout);
  if (!layout.hasLayout()) state.SkipWithError("no xkb layout data");
  for (auto _ : state) benchmark::DoNotOptimize(translator.unmodifiedKeyCode(character));
}
BENCHMARK_CAPTURE(unmodifiedKeyCode, UsAllKeysMiss, XkbKeyboardLayout::Names{.layout = "us", .variant = ""}, "€")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(unmodifiedKeyCode, FrenchAllKeysMiss, XkbKeyboardLayout::Names{.layout = "fr", .variant = ""}, "ñ")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(unmodifiedKeyCode, UsV, XkbKeyboardLayout::Names{.layout = "us", .variant = ""}, "v")->Unit(benchmark::kMicrosecond);

void unmodifiedKeyCodeSimulated(benchmark::State& state) {
  SimulatedKeyboardLayout layout(SimulatedKeyboardLayout::Layout::french);
  TISKeyboardLayoutTranslator translator(layout);
  for (auto _ : state) benchmark::DoNotOptimize(translator.unmodifiedKeyCode("ñ"));
}
BENCHMARK(unmodifiedKeyCodeSimulated)->Unit(benchmark::kMicrosecond);

// One raw X key event to the reducers' action: the modifier tracker's event, the tap's mask,
// the hub's snapshot and fan-out, and the service's receive step. The X read and the hop to the
// main executor are left out. Right Ctrl and C alternate, so presses, cancels and releases mix.
void BM_RawKeyEventToReducerAction(benchmark::State& state) {
  ManualExecutor executor;
  SimulatedEventTapFactory taps;
  SimulatedInputMonitoringAccess access;
  auto hub = ModifierOnlyEventTapHub::make(executor, taps, access);
  std::int64_t calls = 0;
  GlobalModifierOnlyHotKeyService service(
      hub, {GlobalModifierOnlyHotKeyService::Configuration::Key::rightCommand}, [&] { ++calls; }, [&] { ++calls; },
      [&] { ++calls; });
  if (!service.registerHotKey()) state.SkipWithError("registration failed");
  X11ModifierTracker tracker;
  // Right Ctrl down, C down, C up, right Ctrl up, right Ctrl down, right Ctrl up.
  constexpr std::pair<std::uint32_t, bool> sequence[] = {{105, true}, {54, true}, {54, false},
                                                         {105, false}, {105, true}, {105, false}};
  std::size_t i = 0;
  for (auto _ : state) {
    auto [key, press] = sequence[i];
    i = (i + 1) % std::size(sequence);
    if (auto event = tracker.rawKey(key, press)) taps.send(*event);
  }
  benchmark::DoNotOptimize(calls);
  state.counters["callbacks"] = static_cast<double>(calls);
}
BENCHMARK(BM_RawKeyEventToReducerAction);

}  // namespace
}  // namespace kiv
