#pragma once
// How long the session controller waits for a spoken command's plan. A command that needs the
// local model may find it still loading the first time, so once per installed model file the
// wait is longer; the controller resets the allowance when the file goes away.
#include <chrono>

namespace kiv {

struct ConductorPlanningTimeoutPolicy {
  struct Decision {
    std::chrono::seconds duration;
    bool usesInitialLocalAIPreparationGrace = false;
    friend bool operator==(const Decision&, const Decision&) = default;
  };

  static constexpr std::chrono::seconds standardTimeout{6};
  static constexpr std::chrono::seconds initialLocalAIPreparationTimeout{15};

  bool hasConsumedInitialLocalAIPreparationGrace = false;

  // The longer wait only for model planning with a local model file, and only once.
  Decision decide(bool requiresModelPlanning, bool hasLocalModelFile) {
    if (!requiresModelPlanning || !hasLocalModelFile || hasConsumedInitialLocalAIPreparationGrace) {
      return {standardTimeout, false};
    }
    hasConsumedInitialLocalAIPreparationGrace = true;
    return {initialLocalAIPreparationTimeout, true};
  }

  friend bool operator==(const ConductorPlanningTimeoutPolicy&, const ConductorPlanningTimeoutPolicy&) = default;
};

}  // namespace kiv
