#pragma once
// The only component that performs a spoken action. Every run spends the authorization's nonce
// first, then checks the catalog snapshot and the plan once more, and only then runs the one
// action; whatever happens, the answer is a receipt, dated at the instant the run was asked
// for. So far it opens an allowed application or a fixed website; every other kind is refused
// by the Intent Lock until its back-end is dispatched here.
#include "KivVeskVoice/ConductorContracts/ConductorActionExecuting.h"
#include "KivVeskVoice/ConductorExecutor/CanonicalAppleApplicationVerifier.h"
#include "KivVeskVoice/ConductorExecutor/ConductorAuthorizationNonceLedger.h"
#include "common/Executor.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kiv {

class LocalConductorActionExecutor final : public ConductorActionExecuting {
 public:
  // Every plan must carry this catalog version.
  static constexpr std::string_view catalogVersion = "production.1.5.0.0";

  // Opens a URL; true when the system accepted it.
  using OpenURL = std::function<bool(const std::string& url)>;

  // Over the default application verifier and the workspace's URL opening. `main` and
  // `workspace` must outlive the executor.
  LocalConductorActionExecutor(Executor& main, Workspace& workspace);
  LocalConductorActionExecutor(Executor& main, std::shared_ptr<const CanonicalAppleApplicationVerifying> applicationVerifier,
                               OpenURL openURL);

  // The guards, the policy and the action run at once, on the calling (main) executor, before
  // this returns; the response is posted to the main executor.
  ConductorCancellationHandle execute(const ConductorActionPlan& plan,
                                      const ConductorExecutionAuthorization& authorization,
                                      const std::vector<ConductorActionDefinition>& catalogSnapshot, ConductorDate now,
                                      Completion completion) override;

 private:
  // Nonce, snapshot, then the execution policy; false means the Intent Lock refuses.
  bool passesGuards(const ConductorActionPlan& plan, const ConductorExecutionAuthorization& authorization,
                    std::span<const ConductorActionDefinition> catalogSnapshot, ConductorDate now);
  ConductorActionOutcome openApplication(std::string_view bundleIdentifier) const;
  ConductorActionOutcome openHTTPSURL(std::string_view url) const;

  Executor& main_;
  std::shared_ptr<const CanonicalAppleApplicationVerifying> applicationVerifier_;
  OpenURL openURL_;
  ConductorAuthorizationNonceLedger nonceLedger_;
};

}  // namespace kiv
