#include "conductorcore/ConductorActionReceipt.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace testing_support;

TEST(ConductorActionReceipt, CopiesThePlanAndComparesEveryField) {
  auto plan = madePlan(PlanRequest{});
  Uuid receiptID = Uuid::random();
  ConductorActionReceipt receipt(receiptID, plan, "NSWorkspace", ConductorActionOutcome::handedOff, now());
  EXPECT_EQ(receipt.id(), receiptID);
  EXPECT_EQ(receipt.planID(), plan.id());
  EXPECT_EQ(receipt.actionID(), "app.mail");
  EXPECT_EQ(receipt.actionTitle(), plan.action().title());
  EXPECT_EQ(receipt.target(), plan.action().target());
  EXPECT_EQ(receipt.connector(), "NSWorkspace");
  EXPECT_EQ(receipt.outcome(), ConductorActionOutcome::handedOff);
  EXPECT_EQ(receipt.executedAt(), now());

  EXPECT_EQ(receipt, ConductorActionReceipt(receiptID, plan, "NSWorkspace", ConductorActionOutcome::handedOff, now()));
  EXPECT_NE(receipt,
            ConductorActionReceipt(Uuid::random(), plan, "NSWorkspace", ConductorActionOutcome::handedOff, now()));
  EXPECT_NE(receipt, ConductorActionReceipt(receiptID, plan, "NSWorkspace", ConductorActionOutcome::handedOff,
                                            atMs(kNowMs + 1)));
  EXPECT_NE(receipt, ConductorActionReceipt(receiptID, plan, "Intent Lock", ConductorActionOutcome::handedOff, now()));

  auto back = ConductorActionReceipt::fromJson(receipt.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, receipt);
}

TEST(ConductorActionOutcome, RawValuesAreExact) {
  const char* raws[] = {"launched", "handedOff", "completed", "failed", "timedOut", "blocked", "cancelled"};
  for (const char* raw : raws) {
    auto outcome = conductorActionOutcomeFromRaw(raw);
    ASSERT_TRUE(outcome) << raw;
    EXPECT_EQ(rawValue(*outcome), raw);
  }
  for (const char* bad : {"timedout", "Launched", "CANCELLED", "", "done"})
    EXPECT_FALSE(conductorActionOutcomeFromRaw(bad)) << bad;
}

}  // namespace
}  // namespace kiv
