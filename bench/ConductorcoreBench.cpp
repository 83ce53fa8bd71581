#include "conductorcore/ConductorActionPlan.h"
#include "conductorcore/ConductorIntentNormalizer.h"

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

namespace {

// Spoken forms in the catalog's languages: every planning request normalises the transcript and
// every alias of the catalog. The whole-text fold is the reference the usual path must match.
const std::vector<std::string>& mixedAliases() {
  static const std::vector<std::string> aliases = {
      "ショートカットDaily Planを実行", "führe kurzbefehl Daily Plan aus", "exécute le raccourci Daily Plan",
      "Daily Plan 단축어를 실행",      "运行快捷指令Daily Plan",         "ajouter un événement au calendrier",
      "Telegram 開いて",               "Öffne Systemeinstellungen"};
  return aliases;
}

void BM_NormalizeMixedAliases(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& alias : mixedAliases()) benchmark::DoNotOptimize(kiv::ConductorIntentNormalizer::normalize(alias));
}
BENCHMARK(BM_NormalizeMixedAliases)->Unit(benchmark::kMicrosecond);

void BM_NormalizeMixedAliasesWhole(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& alias : mixedAliases())
      benchmark::DoNotOptimize(kiv::ConductorIntentNormalizer::normalizeWhole(alias));
}
BENCHMARK(BM_NormalizeMixedAliasesWhole)->Unit(benchmark::kMicrosecond);

}  // namespace
