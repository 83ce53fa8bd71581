// What every execution pays before its action runs: the nonce, the catalog snapshot and the
// execution policy, with a full catalog (24 built-in actions and 32 Voice Routines, 56 in all)
// and 100 nonces still on record. The nonce ledger alone at steady state with from 10 to 100,000
// nonces on record. Also the whole run of a website action with an opener that does nothing, up
// to the delivered receipt, on an executor that lives as long as the run.
#include "KivVeskVoice/ConductorExecutor/ConductorAuthorizationNonceLedger.h"
#include "KivVeskVoice/ConductorExecutor/ConductorCatalogSnapshotValidator.h"
#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "common/ManualExecutor.h"
#include "conductorcore/ConductorActionPolicy.h"
#include "conductorcore/ConductorConfirmationGate.h"
#include "conductorcore/ConductorExecutionPolicy.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace kiv;

const ConductorDate kNow = conductorDate(1700000000000.0);

struct Fixture {
  std::vector<ConductorActionDefinition> catalog;
  std::optional<ConductorActionPlan> plan;
  std::vector<ConductorExecutionAuthorization> authorizations;  // fresh nonces for the runs
  std::vector<ConductorExecutionAuthorization> live;            // the 100 on record

  Fixture() {
    std::string routines;
    for (int i = 0; i < 32; ++i) {
      for (int j = 0; j < 4; ++j)
        routines += "start task " + std::to_string(i) + " step " + std::to_string(j) + " => Routine " +
                    std::to_string(i) + "\n";
    }
    catalog = ConductorActionCatalog::make(routines, {});
    if (catalog.size() != 56) std::abort();
    const ConductorActionDefinition* website = nullptr;
    for (const auto& d : catalog) {
      if (!website && d.kind().kindCase() == ConductorActionKind::Case::openHTTPSURL) website = &d;
    }
    if (!website) std::abort();
    auto made = ConductorActionPolicy::makePlan({website->id(), ConductorPlannerSource::deterministic}, catalog,
                                                LocalConductorActionExecutor::catalogVersion, website->aliases().front(),
                                                std::nullopt, std::nullopt, std::nullopt, Uuid::random(), kNow, 120);
    if (!made) std::abort();
    plan = std::move(*made);
    for (int i = 0; i < 1100; ++i) {
      ConductorConfirmationGate gate;
      if (!gate.present(*plan)) std::abort();
      auto authorization = gate.confirm(*plan, kNow, 15);
      if (!authorization) std::abort();
      (i < 100 ? live : authorizations).push_back(*authorization);
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_GuardsAndPolicy(benchmark::State& state) {
  const auto& f = fixture();
  ConductorAuthorizationNonceLedger onRecord;
  for (const auto& authorization : f.live) onRecord.consume(authorization, kNow);
  const ConductorDate at = addingSeconds(kNow, 1);
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ConductorAuthorizationNonceLedger ledger = onRecord;
    const auto& authorization = f.authorizations[next++ % f.authorizations.size()];
    state.ResumeTiming();
    const bool passes =
        ledger.consume(authorization, at) &&
        ConductorCatalogSnapshotValidator::containsUniqueExactDefinition(f.plan->action(), f.catalog) &&
        ConductorExecutionPolicy::validate(*f.plan, authorization, LocalConductorActionExecutor::catalogVersion, at)
            .has_value();
    if (!passes) state.SkipWithError("refused");
    benchmark::DoNotOptimize(passes);
  }
}
BENCHMARK(BM_GuardsAndPolicy);

// The ledger as real use keeps it: each consume comes `30 s / live` after the one before, so
// every nonce (recorded for 30 s, as an authorization of at most 30 s is) lapses after `live`
// others and the ledger holds `live` on record while it forgets one and records one per check.
// Nonces come round again only long after they lapsed.
void BM_NonceLedgerAtSteadyState(benchmark::State& state) {
  const auto live = static_cast<std::size_t>(state.range(0));
  const auto& f = fixture();
  std::vector<ConductorExecutionAuthorization> pool;
  ConductorConfirmationGate gate;
  for (std::size_t i = 0; i < 2 * live + 16; ++i) {
    if (!gate.present(*f.plan)) std::abort();
    pool.push_back(*gate.confirm(*f.plan, kNow, 15));
  }
  const double step = ConductorAuthorizationNonceLedger::minimumRetentionSeconds / static_cast<double>(live);
  ConductorAuthorizationNonceLedger ledger;
  std::size_t next = 0;
  double clock = 0;
  auto consumeNext = [&] {
    clock += step;
    return ledger.consume(pool[next++ % pool.size()], addingSeconds(kNow, clock));
  };
  for (std::size_t i = 0; i < 2 * live; ++i) consumeNext();
  for (auto _ : state) {
    if (!consumeNext()) state.SkipWithError("refused");
  }
  state.counters["on_record"] = static_cast<double>(ledger.consumedUntil().size());
}
BENCHMARK(BM_NonceLedgerAtSteadyState)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// One executor for the whole run, as the coordinator keeps it, with its clock moving 0.3 s per
// run (a spoken command each, faster than anyone speaks), so its ledger prunes as in real use
// and holds the last 30 s: 100 nonces. Each run gets a fresh confirmation of a plan made at
// most a minute before, both made untimed.
void BM_ExecuteWebsite(benchmark::State& state) {
  const auto& f = fixture();
  ManualExecutor main;
  // A website never reaches them; made once, as their queues start threads.
  SimulatedWorkspace workspace;
  SimulatedSystemLocale locale;
  LocalConductorActionExecutor executor(main, std::make_shared<CanonicalAppleApplicationVerifier>(),
                                        [](const std::string&) { return true; },
                                        LocalConductorActionExecutor::defaultBackends(main, workspace, locale));
  const ConductorActionDefinition& website = f.plan->action();
  std::optional<ConductorActionPlan> plan;
  constexpr double step = 0.3;
  double clock = 0;
  double planMadeAt = -1e9;
  std::size_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clock += step;
    const ConductorDate at = addingSeconds(kNow, clock);
    if (clock - planMadeAt > 60) {
      auto made = ConductorActionPolicy::makePlan({website.id(), ConductorPlannerSource::deterministic}, f.catalog,
                                                  LocalConductorActionExecutor::catalogVersion,
                                                  website.aliases().front(), std::nullopt, std::nullopt, std::nullopt,
                                                  Uuid::random(), at, 120);
      if (!made) std::abort();
      plan = std::move(*made);
      planMadeAt = clock;
    }
    ConductorConfirmationGate gate;
    if (!gate.present(*plan)) std::abort();
    const auto authorization = *gate.confirm(*plan, at, 15);
    main.advance(std::chrono::milliseconds(300));
    state.ResumeTiming();
    bool handedOff = false;
    executor.execute(*plan, authorization, f.catalog, at, [&](ConductorExecutionResponse response) {
      handedOff = response.receipt.outcome() == ConductorActionOutcome::handedOff;
    });
    main.runUntilIdle();
    if (!handedOff) state.SkipWithError("not handed off");
    ++runs;
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_ExecuteWebsite);

}  // namespace
