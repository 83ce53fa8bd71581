// One capture and one direct insertion against a real Qt text edit over AT-SPI: the program
// starts its own X server, buses and target window, and ends them when it exits. Every
// accessibility call of an insertion is counted and timed, split at the write, so the counters
// show where an insertion's time goes; KIV_TRACE_INSERTION=1 prints each call of the last one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>
#include <cstdio>
#include <cstdlib>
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
#include "testsupport/ForwardingAccessibilityClient.h"
#include "testsupport/TargetWindow.h"

namespace {

using namespace kiv;

// Notes every call's name, attribute and duration; the write of the selected text divides an
// insertion into before and after.
class TracingAccessibilityClient final : public testing::ForwardingAccessibilityClient {
 public:
  struct Call {
    std::string what;
    double milliseconds;
    bool afterWrite;
  };

  using ForwardingAccessibilityClient::ForwardingAccessibilityClient;

  void reset() {
    calls.clear();
    written_ = false;
  }
  double total(bool afterWrite) const {
    double sum = 0;
    for (const auto& call : calls) sum += call.afterWrite == afterWrite ? call.milliseconds : 0;
    return sum;
  }
  std::size_t count(bool afterWrite) const {
    std::size_t n = 0;
    for (const auto& call : calls) n += call.afterWrite == afterWrite;
    return n;
  }
  void print() const {
    for (const auto& call : calls)
      std::fprintf(stderr, "%s %8.3f ms %s\n", call.afterWrite ? "after " : "before", call.milliseconds,
                   call.what.c_str());
  }

  std::vector<Call> calls;

 protected:
  void around(std::string_view call, std::string_view attribute, const std::function<void()>& forward) override {
    const auto start = std::chrono::steady_clock::now();
    forward();
    calls.push_back({std::string(call) + " " + std::string(attribute),
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                     written_});
    if (call == "setAttribute" && attribute == AccessibilityAttribute::selectedText) written_ = true;
  }

 private:
  bool written_ = false;
};

// The text edit holds "é😀 hello world" with "world" selected and has focus.
struct Desktop {
  testing::DesktopSession session;
  std::shared_ptr<X11DesktopConnection> connection = std::make_shared<X11DesktopConnection>();
  X11Workspace workspace{connection, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier};
  AtspiAccessibilityClient accessibility{[this]() -> std::optional<std::int32_t> {
    auto front = workspace.frontmostApplication();
    return front ? std::optional(front->processIdentifier) : std::nullopt;
  }};
  TracingAccessibilityClient tracing{accessibility};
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
        tracing, workspace, secureInput, posting, executor, pasteboard, keyEvents, *layout, {}});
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
  std::map<std::string, double> calls;
  int insertions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d.resetField();
    auto snapshot = d.service->captureFocusedTarget();
    d.tracing.reset();
    state.ResumeTiming();
    bool verified = false;
    if (snapshot) {
      d.service->insert("there", *snapshot, [&](auto result) { verified = result && result->deliveryVerified; });
      d.executor.runUntilIdle();
    }
    if (!verified) state.SkipWithError("insertion not verified");
    state.PauseTiming();
    for (bool after : {false, true}) {
      const std::string part = after ? "after_write" : "up_to_write";
      calls[part + "_calls"] += static_cast<double>(d.tracing.count(after));
      calls[part + "_ms"] += d.tracing.total(after);
    }
    ++insertions;
    state.ResumeTiming();
  }
  for (const auto& [name, sum] : calls) state.counters[name] = sum / static_cast<double>(std::max(insertions, 1));
  if (const char* trace = std::getenv("KIV_TRACE_INSERTION"); trace && std::string(trace) == "1") d.tracing.print();
}
BENCHMARK(BM_DirectInsertionIntoTextEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
