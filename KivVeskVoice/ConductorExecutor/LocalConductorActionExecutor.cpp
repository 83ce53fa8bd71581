#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"

#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorExecutor/ConductorCatalogSnapshotValidator.h"
#include "common/Overloaded.h"
#include "conductorcore/ConductorExecutionPolicy.h"
#include "conductorcore/ConductorValidation.h"

namespace kiv {

LocalConductorActionExecutor::LocalConductorActionExecutor(Executor& main, Workspace& workspace)
    : LocalConductorActionExecutor(main, std::make_shared<CanonicalAppleApplicationVerifier>(),
                                   [&workspace](const std::string& url) { return workspace.openURL(url); }) {}

LocalConductorActionExecutor::LocalConductorActionExecutor(
    Executor& main, std::shared_ptr<const CanonicalAppleApplicationVerifying> applicationVerifier, OpenURL openURL)
    : main_(main), applicationVerifier_(std::move(applicationVerifier)), openURL_(std::move(openURL)) {}

bool LocalConductorActionExecutor::passesGuards(const ConductorActionPlan& plan,
                                                const ConductorExecutionAuthorization& authorization,
                                                std::span<const ConductorActionDefinition> catalogSnapshot,
                                                ConductorDate now) {
  // The nonce is spent before anything else is looked at, so an authorization that fails a
  // later check cannot be tried again.
  if (!nonceLedger_.consume(authorization, now)) return false;
  if (!ConductorCatalogSnapshotValidator::containsUniqueExactDefinition(plan.action(), catalogSnapshot)) return false;
  return ConductorExecutionPolicy::validate(plan, authorization, catalogVersion, now).has_value();
}

ConductorActionOutcome LocalConductorActionExecutor::openApplication(std::string_view bundleIdentifier) const {
  const auto url = applicationVerifier_->verifiedApplicationURL(bundleIdentifier);
  if (!url) return ConductorActionOutcome::blocked;
  return openURL_(*url) ? ConductorActionOutcome::handedOff : ConductorActionOutcome::failed;
}

ConductorActionOutcome LocalConductorActionExecutor::openHTTPSURL(std::string_view url) const {
  const auto validated = ConductorActionRuntimeValidator::validatedHTTPSURL(url);
  if (!validated) return ConductorActionOutcome::blocked;
  return openURL_(validated->absoluteString) ? ConductorActionOutcome::handedOff : ConductorActionOutcome::failed;
}

ConductorCancellationHandle LocalConductorActionExecutor::execute(
    const ConductorActionPlan& plan, const ConductorExecutionAuthorization& authorization,
    const std::vector<ConductorActionDefinition>& catalogSnapshot, ConductorDate now, Completion completion) {
  std::string connector(ConductorConnector::intentLock);
  ConductorActionOutcome outcome = ConductorActionOutcome::blocked;
  if (passesGuards(plan, authorization, catalogSnapshot, now)) {
    std::visit(Overloaded{
                   [&](const ConductorActionKind::OpenApplication& kind) {
                     connector = ConductorConnector::workspace;
                     outcome = openApplication(kind.bundleIdentifier);
                   },
                   [&](const ConductorActionKind::OpenHTTPSURL& kind) {
                     connector = ConductorConnector::workspace;
                     outcome = openHTTPSURL(kind.address);
                   },
                   // No back-end is dispatched for the other kinds yet: nothing runs.
                   [](const auto&) {},
               },
               plan.action().kind().value);
  }
  // Dated at the instant the run was asked for, not when the action ended.
  ConductorExecutionResponse response{ConductorActionReceipt(Uuid::random(), plan, std::move(connector), outcome, now),
                                      std::nullopt};
  main_.post([completion = std::move(completion), response = std::move(response)]() mutable {
    completion(std::move(response));
  });
  return ConductorCancellationHandle::make();
}

}  // namespace kiv
