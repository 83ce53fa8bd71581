// One calendar event through Evolution Data Server, as the Conductor writes it: the default
// calendar's lookup (a new registry and a connected client each time) and the save. On a
// private session bus, the service running already, starting with the first event (D-Bus
// activation of the registry and the calendar factory), or not offered by the bus at all.
#include "platform/linux/EvolutionCalendarStore.h"
#include "testsupport/PrivateCalendarService.h"

#include <benchmark/benchmark.h>

#include <future>
#include <memory>

namespace {

using kiv::CalendarStore;

std::optional<CalendarStore::Calendar> lookUp(CalendarStore& store) {
  std::promise<std::optional<CalendarStore::Calendar>> answer;
  auto future = answer.get_future();
  store.defaultCalendarForNewEvents([&](std::optional<CalendarStore::Calendar> c) { answer.set_value(std::move(c)); });
  return future.get();
}

std::optional<kiv::PlatformError> save(CalendarStore& store, const CalendarStore::Calendar& calendar, int n) {
  // 2026-07-01 10:00 in Berlin, one event a day after it.
  const auto start = kiv::WallClockMilliseconds(std::chrono::milliseconds(1782892800000LL + n * 86400000LL));
  const CalendarStore::Event event{"Lunch with Anna", start, start + std::chrono::minutes(30), false,
                                   "Europe/Berlin", calendar.identifier};
  std::promise<std::optional<kiv::PlatformError>> answer;
  auto future = answer.get_future();
  store.saveEvent(event, CalendarStore::Span::thisEvent, true,
                  [&](std::optional<kiv::PlatformError> e) { answer.set_value(std::move(e)); });
  return future.get();
}

// One private bus for the whole program: this process's shared session connection is made once.
kiv::testing::PrivateCalendarService& calendarBus() {
  static kiv::testing::PrivateCalendarService bus;
  return bus;
}

// Lookup and save into a service that already runs (started before the first iteration).
void BM_EventIntoRunningService(benchmark::State& state) {
  calendarBus().setServiceOffered(true);
  kiv::EvolutionCalendarStore store;
  if (!lookUp(store)) return state.SkipWithError("no calendar");
  int n = 0;
  for (auto _ : state) {
    const auto calendar = lookUp(store);
    if (!calendar || save(store, *calendar, ++n)) return state.SkipWithError("not saved");
  }
}
BENCHMARK(BM_EventIntoRunningService)->Unit(benchmark::kMillisecond)->MinTime(3);

// The first event of a session: the bus starts the registry and the calendar factory.
void BM_FirstEventStartsTheService(benchmark::State& state) {
  kiv::EvolutionCalendarStore store;
  int n = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    calendarBus().setServiceOffered(false);
    calendarBus().setServiceOffered(true);
    state.ResumeTiming();
    const auto calendar = lookUp(store);
    if (!calendar || save(store, *calendar, ++n)) return state.SkipWithError("not saved");
  }
}
BENCHMARK(BM_FirstEventStartsTheService)->Unit(benchmark::kMillisecond)->Iterations(5);

// No calendar service on the bus: how soon the answer "no calendar" comes.
void BM_NoServiceOnTheBus(benchmark::State& state) {
  calendarBus().setServiceOffered(false);
  kiv::EvolutionCalendarStore store;
  for (auto _ : state) {
    if (lookUp(store)) return state.SkipWithError("a calendar without a service");
  }
  calendarBus().setServiceOffered(true);
}
BENCHMARK(BM_NoServiceOnTheBus)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
