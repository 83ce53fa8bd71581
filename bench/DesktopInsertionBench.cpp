// One capture and one direct insertion against a real Qt text edit over AT-SPI: the program
// starts its own X server, buses and target window, and ends them when it exits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "common/ManualExecutor.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11SecureEventInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

namespace {

using namespace kiv;

// The text edit holds "é😀 hello world" with "world" selected and has focus.
struct Desktop {
  testing::DesktopSession session;
  std::shared_ptr<X11DesktopConnection> connection = std::make_shared<X11DesktopConnection>();
  X11Workspace workspace{connection, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier};
  AtspiAccessibilityClient accessibility{[this]() -> std::optional<std::int32_t> {
    auto front = workspace.frontmostApplication();
    return front ? std::optional(front->processIdentifier) : std::nullopt;
  }};
  std::unique_ptr<testing::TargetWindow> window;
  X11SecureEventInput secureInput{connection};
  X11EventPostingAccess posting{connection};
  X11KeyEventPoster keyEvents{connection};
  // The direct route never touches the clipboard.
  ManualExecutor executor;
  SimulatedPasteboard pasteboard;
  std::unique_ptr<XkbKeyboardLayout> layout = XkbKeyboardLayout::connect();
  std::unique_ptr<TextInsertionService> service;

  Desktop() {
    if (!accessibility.requestTrust()) throw std::runtime_error("no accessibility bus");
    window = std::make_unique<testing::TargetWindow>();
    service = std::make_unique<TextInsertionService>(TextInsertionService::Environment{
        accessibility, workspace, secureInput, posting, executor, pasteboard, keyEvents, *layout, {}});
    window->focus("textEdit");
    for (int i = 0; i < 250 && !service->captureFocusedTarget(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    resetField();
  }
  void resetField() {
    window->setText("textEdit", "é😀 hello world");
    window->select("textEdit", 10, 5);
  }
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

void BM_CaptureFocusedTextEdit(benchmark::State& state) {
  Desktop& d = desktop();
  for (auto _ : state) {
    auto snapshot = d.service->captureFocusedTarget();
    if (!snapshot) state.SkipWithError("capture failed");
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_CaptureFocusedTextEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectInsertionIntoTextEdit(benchmark::State& state) {
  Desktop& d = desktop();
  for (auto _ : state) {
    state.PauseTiming();
    d.resetField();
    auto snapshot = d.service->captureFocusedTarget();
    state.ResumeTiming();
    bool verified = false;
    if (snapshot) {
      d.service->insert("there", *snapshot, [&](auto result) { verified = result && result->deliveryVerified; });
      d.executor.runUntilIdle();
    }
    if (!verified) state.SkipWithError("insertion not verified");
  }
}
BENCHMARK(BM_DirectInsertionIntoTextEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
