#include "conductorcore/ConductorActionPlan.h"

#include <benchmark/benchmark.h>

namespace {

// A calendar plan as the coordinator would hold it: the heaviest of the usual plans to hash.
kiv::ConductorActionPlan calendarPlan() {
  auto fields = *kiv::parseJson(R"({
    "schemaVersion": 4, "id": "6BA7B810-9DAD-41D1-80B4-00C04FD430C8",
    "issuedAt": 1700000000000, "expiresAt": 1700000120000, "catalogVersion": "production.1.5.0.0",
    "sourceText": "Tomorrow at 3 PM, add Dentist appointment with Dr. Müller to my calendar",
    "source": "deterministic",
    "action": {"id": "system.calendar.create", "title": "Calendar", "target": "Calendar",
               "aliases": ["add to my calendar", "create an event", "new calendar event", "カレンダーに追加",
                           "termin eintragen", "ajouter au calendrier", "añadir al calendario", "添加到日历"],
               "risk": 1, "kind": {"createCalendarEvent": {}}},
    "calendarEvent": {"title": "Dentist appointment with Dr. Müller", "startDate": 1700060400000,
                      "endDate": 1700062200000, "isAllDay": false, "timeZoneIdentifier": "Europe/Berlin",
                      "durationSource": "defaultThirtyMinutes"},
    "digest": ""})");
  return *kiv::ConductorActionPlan::fromJson(fields);
}

void BM_PlanDigestCalendar(benchmark::State& state) {
  const auto plan = calendarPlan();
  for (auto _ : state) benchmark::DoNotOptimize(kiv::ConductorPlanDigest::compute(plan));
}
BENCHMARK(BM_PlanDigestCalendar)->Unit(benchmark::kMicrosecond);

}  // namespace
