#include "KivVeskVoice/ConductorOrchestration/ConductorPlanningTimeoutPolicy.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Decision = ConductorPlanningTimeoutPolicy::Decision;

TEST(ConductorPlanningTimeoutPolicyTest, TheLongerWaitOnlyOnceAndOnlyForModelPlanningWithAFile) {
  struct Case {
    bool modelPlanning, file;
    Decision expected;
  };
  const Case cases[] = {
      {false, false, {6s, false}},
      {false, true, {6s, false}},
      {true, false, {6s, false}},
      {true, true, {15s, true}},
  };
  for (const auto& c : cases) {
    ConductorPlanningTimeoutPolicy policy;
    EXPECT_EQ(policy.decide(c.modelPlanning, c.file), c.expected) << c.modelPlanning << c.file;
    EXPECT_EQ(policy.hasConsumedInitialLocalAIPreparationGrace, c.expected.usesInitialLocalAIPreparationGrace);
  }
  ConductorPlanningTimeoutPolicy policy;
  policy.decide(true, true);
  EXPECT_EQ(policy.decide(true, true), (Decision{6s, false})) << "the allowance is used up";
  policy = {};
  EXPECT_EQ(policy.decide(true, true), (Decision{15s, true})) << "a reset makes it available again";
}

}  // namespace
}  // namespace kiv
