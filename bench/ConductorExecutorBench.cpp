// What every execution pays before its action runs: the nonce, the catalog snapshot and the
// execution policy, with a full catalog (24 built-in actions and 32 Voice Routines, 56 in all)
// and 100 nonces still on record. Also the whole run of a website action with an opener that
// does nothing, up to the delivered receipt.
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

void BM_ExecuteWebsite(benchmark::State& state) {
  const auto& f = fixture();
  ManualExecutor main;
  const ConductorDate at = addingSeconds(kNow, 1);
  std::size_t next = 0;
  // A website never reaches them; made once, as their queues start threads.
  SimulatedWorkspace workspace;
  SimulatedSystemLocale locale;
  const auto backends = LocalConductorActionExecutor::defaultBackends(main, workspace, locale);
  for (auto _ : state) {
    state.PauseTiming();
    LocalConductorActionExecutor executor(
        main, std::make_shared<CanonicalAppleApplicationVerifier>(), [](const std::string&) { return true; }, backends);
    for (const auto& authorization : f.live) {
      executor.execute(*f.plan, authorization, f.catalog, kNow, [](ConductorExecutionResponse) {});
    }
    main.runUntilIdle();
    const auto& authorization = f.authorizations[next++ % f.authorizations.size()];
    state.ResumeTiming();
    bool handedOff = false;
    executor.execute(*f.plan, authorization, f.catalog, at, [&](ConductorExecutionResponse response) {
      handedOff = response.receipt.outcome() == ConductorActionOutcome::handedOff;
    });
    main.runUntilIdle();
    if (!handedOff) state.SkipWithError("not handed off");
  }
}
BENCHMARK(BM_ExecuteWebsite);

}  // namespace
