// The paste route against a real Qt line edit: a window that shows no accessibility tree, so the
// text goes in by Ctrl+V into the frontmost application. Timed from the call to the service's
// answer (its checks and the designed waits between the clipboard write and the keys) and to the
// text being readable in the field; the user's clipboard is put back between runs, untimed. Once
// over a simple copy, once over a browser-like one whose owner never answers SAVE_TARGETS. The
// program starts its own X server, buses and target window, and ends them when it exits.
#include <QCoreApplication>
#include <QGuiApplication>

#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "common/ManualExecutor.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11SecureEventInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/qt/QtClipboardPasteboard.h"
#include "testsupport/ClipboardOwner.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

namespace {

using namespace kiv;
using Clock = std::chrono::steady_clock;
using bench::percentile;

struct Desktop {
  testing::DesktopSession session{testing::DesktopSession::Options{true}};
  std::shared_ptr<X11DesktopConnection> connection = std::make_shared<X11DesktopConnection>();
  X11Workspace workspace{connection, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier};
  AtspiAccessibilityClient accessibility{[this]() -> std::optional<std::int32_t> {
    auto front = workspace.frontmostApplication();
    return front ? std::optional(front->processIdentifier) : std::nullopt;
  }};
  std::unique_ptr<testing::TargetWindow> window;
  std::unique_ptr<QGuiApplication> application;
  std::unique_ptr<QtClipboardPasteboard> pasteboard;
  X11SecureEventInput secureInput{connection};
  X11EventPostingAccess posting{connection};
  X11KeyEventPoster keyEvents{connection};
  ManualExecutor executor;
  std::unique_ptr<XkbKeyboardLayout> layout = XkbKeyboardLayout::connect();
  std::unique_ptr<TextInsertionService> service;

  Desktop() {
    // Started before accessibility is on, the window shows no tree.
    window = std::make_unique<testing::TargetWindow>(false);
    if (!accessibility.requestTrust()) throw std::runtime_error("no accessibility bus");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "bench_desktop_paste";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QGuiApplication>(argc, argv);
    window->whileWaiting([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
    pasteboard = std::make_unique<QtClipboardPasteboard>();
    service = std::make_unique<TextInsertionService>(TextInsertionService::Environment{
        accessibility, workspace, secureInput, posting, executor, *pasteboard, keyEvents, *layout, {}});
    window->focus("lineEdit");
    window->copy("the user's clipboard");
    if (!runUntil([&] { return window->state("lineEdit").focused; })) throw std::runtime_error("no focus");
  }

  // Qt's events and the executor in real time, until `done` holds or 15 s pass.
  template <class Pred>
  bool runUntil(Pred done) {
    auto last = Clock::now();
    const auto deadline = last + std::chrono::seconds(15);
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      const auto now = Clock::now();
      executor.advance(now - last);
      last = now;
      if (done()) return true;
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
};

// Runs of the paste; `userCopies` makes the user's copy before each (untimed) and says whether
// the clipboard holds it again after the restoration.
void timePastes(benchmark::State& state, Desktop& d, const std::function<std::function<bool()>()>& userCopies) {
  std::vector<double> answered, readable;
  for (auto _ : state) {
    state.PauseTiming();
    d.window->setText("lineEdit", "");
    const auto restored = userCopies();
    auto snapshot = d.service->captureFocusedTarget();
    if (!snapshot || snapshot->strategy != TextInsertionService::TextInsertionStrategy::frontmostApplicationPaste) {
      state.SkipWithError("no paste target");
      break;
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    std::optional<bool> ok;
    d.service->insert("pasted text", *snapshot, [&](auto result) { ok = result.has_value(); });
    const bool answeredInTime = d.runUntil([&] { return ok.has_value(); });
    const auto answer = Clock::now();
    const bool landed = answeredInTime && *ok && d.runUntil([&] { return d.window->state("lineEdit").text == "pasted text"; });
    const auto end = Clock::now();
    state.PauseTiming();
    if (!landed) {
      state.SkipWithError("paste did not land");
      break;
    }
    answered.push_back(std::chrono::duration<double, std::milli>(answer - start).count());
    readable.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    // The user's clipboard back before the next run, as the restoration would do 1.2 s later.
    d.service->finishOutstandingCompatibilityPaste();
    if (!d.runUntil(restored)) {
      state.SkipWithError("the user's clipboard did not come back");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["answered_p50_ms"] = percentile(answered, 0.5);
  state.counters["answered_p95_ms"] = percentile(answered, 0.95);
  state.counters["readable_p50_ms"] = percentile(readable, 0.5);
  state.counters["readable_p95_ms"] = percentile(readable, 0.95);
}

// One desktop for both: a process reaches only the first accessibility bus it connected to.
Desktop& desktop() {
  static Desktop d;
  return d;
}

void BM_PasteIntoLineEdit(benchmark::State& state) {
  Desktop& d = desktop();
  timePastes(state, d, [&]() -> std::function<bool()> {
    return [&] { return d.window->clipboardText() == "the user's clipboard"; };
  });
}
BENCHMARK(BM_PasteIntoLineEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same over a copy as a browser leaves it, a new one each run: markup, text, an image, and a
// SAVE_TARGETS its owner never answers, which the save must not wait for.
void BM_PasteOverABrowsersCopy(benchmark::State& state) {
  Desktop& d = desktop();
  const auto copy = testing::browserLikeCopy();
  std::unique_ptr<testing::ClipboardOwner> owner;
  timePastes(state, d, [&]() -> std::function<bool()> {
    owner.reset();
    const auto before = d.pasteboard->changeCount();
    owner = std::make_unique<testing::ClipboardOwner>("x11", copy, d.session.folder());
    // Copied a moment before the dictation, as a person would.
    d.runUntil([&] { return d.pasteboard->changeCount() != before; });
    // Served by this process's own event loop, so asked of our side rather than by another program.
    return [&] {
      const auto items = d.pasteboard->items();
      const auto html = items && !items->empty() ? items->front()->data("text/html") : std::nullopt;
      return html && std::string(html->begin(), html->end()) == copy.front().data;
    };
  });
}
BENCHMARK(BM_PasteOverABrowsersCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
