// What the Conductor pane and the main window ask of the desktop at each look: the counterpart
// of one application (a default handler through GIO and the trust check of its entry), the file
// manager's search provider (its declarations read), and the count of built-in actions that can
// run, which asks both for every action. Read from this machine's own desktop, unchanged.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/FileManagerSearch.h"
#include "platform/linux/XdgOpenWorkspace.h"

#include <benchmark/benchmark.h>

namespace kiv {
namespace {

void BM_CounterpartOfMail(benchmark::State& state) {
  const DesktopApplications applications;
  for (auto _ : state) benchmark::DoNotOptimize(applications.counterpart("com.apple.mail"));
}
BENCHMARK(BM_CounterpartOfMail);

void BM_CounterpartOfFinder(benchmark::State& state) {
  const DesktopApplications applications;
  for (auto _ : state) benchmark::DoNotOptimize(applications.counterpart("com.apple.finder"));
}
BENCHMARK(BM_CounterpartOfFinder);

void BM_FileSearchProvider(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FileManagerSearch::find());
}
BENCHMARK(BM_FileSearchProvider);

void BM_RunnableBuiltInActionCount(benchmark::State& state) {
  const XdgOpenWorkspace workspace(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(ConductorActionAvailability::runnableBuiltInActionCount(workspace));
}
BENCHMARK(BM_RunnableBuiltInActionCount)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiv
