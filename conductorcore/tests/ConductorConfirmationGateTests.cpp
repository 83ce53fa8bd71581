#include "conductorcore/ConductorConfirmationGate.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace kiv {
namespace {

using namespace testing_support;
using E = ConductorActionPlanError;

ConductorActionPlan planWithID(const char* uuid, std::string source = "open mail") {
  PlanRequest r;
  r.id = *Uuid::parse(uuid);
  r.sourceText = std::move(source);
  return madePlan(r);
}

const double kPlanExpiryMs = kNowMs + 120'000;

TEST(ConductorConfirmationGate, ReviewSequence) {
  auto a = planWithID("00000000-0000-4000-8000-00000000000A");
  auto b = planWithID("00000000-0000-4000-8000-00000000000B");
  ConductorConfirmationGate gate;

  // Nothing waiting: nothing to confirm.
  EXPECT_EQ(gate.confirm(a, now(), 15).error(), E::authorizationMismatch);

  // Present, confirm once.
  ASSERT_TRUE(gate.present(a));
  EXPECT_TRUE(gate.hasPendingPlan());
  auto authorization = gate.confirm(a, atMs(kNowMs + 5000), 15);
  ASSERT_TRUE(authorization);
  EXPECT_EQ(authorization->planID(), a.id());
  EXPECT_EQ(authorization->planDigest(), a.digest());
  EXPECT_EQ(authorization->grantedAt(), atMs(kNowMs + 5000));
  EXPECT_EQ(authorization->expiresAt(), atMs(kNowMs + 20'000));
  EXPECT_FALSE(gate.hasPendingPlan());

  // Confirm again: the entry was consumed.
  EXPECT_EQ(gate.confirm(a, atMs(kNowMs + 6000), 15).error(), E::authorizationMismatch);

  // A plan swapped in by a later presentation replaces the first one.
  ASSERT_TRUE(gate.present(a));
  ASSERT_TRUE(gate.present(b));
  EXPECT_EQ(gate.confirm(a, now(), 15).error(), E::authorizationMismatch);
  EXPECT_TRUE(gate.hasPendingPlan());
  EXPECT_TRUE(gate.confirm(b, now(), 15));
}

TEST(ConductorConfirmationGate, TamperedPlansAreRefusedAndTheEntryStays) {
  auto plan = planWithID("00000000-0000-4000-8000-00000000000A");
  ConductorConfirmationGate gate;

  // A plan whose digest does not match its contents cannot be presented.
  auto edited = tampered(plan, [](Json& j) { j["action"]["title"] = "Bank"; });
  EXPECT_EQ(gate.present(edited).error(), E::invalidDigest);
  EXPECT_FALSE(gate.hasPendingPlan());

  ASSERT_TRUE(gate.present(plan));
  const ConductorConfirmationGate held = gate;
  struct Case {
    const char* name;
    ConductorActionPlan candidate;
  };
  const Case cases[] = {
      {"contents changed, digest kept", edited},
      {"digest of another plan", tampered(plan, [](Json& j) { j["digest"] = std::string(64, 'a'); })},
      {"consistent forgery with a new source text", forged(plan, [](Json& j) { j["sourceText"] = "open bank"; })},
      {"same contents under another identifier",
       forged(plan, [](Json& j) { j["id"] = "00000000-0000-4000-8000-0000000000FF"; })},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate.confirm(c.candidate, now(), 15).error(), E::authorizationMismatch) << c.name;
    EXPECT_EQ(gate, held) << c.name;
  }
  EXPECT_TRUE(gate.confirm(plan, now(), 15));
}

TEST(ConductorConfirmationGate, ExpiryIsStrictAndConsumesTheEntry) {
  auto plan = planWithID("00000000-0000-4000-8000-00000000000A");
  ConductorConfirmationGate gate;
  ASSERT_TRUE(gate.present(plan));
  EXPECT_EQ(gate.confirm(plan, atMs(kPlanExpiryMs), 15).error(), E::expired);
  EXPECT_FALSE(gate.hasPendingPlan());

  ASSERT_TRUE(gate.present(plan));
  EXPECT_TRUE(gate.confirm(plan, atMs(kPlanExpiryMs - 1), 15));

  // An already expired plan can wait at the gate, but never be confirmed.
  ASSERT_TRUE(gate.present(plan));
  EXPECT_EQ(gate.confirm(plan, atMs(kPlanExpiryMs + 60'000), 15).error(), E::expired);
  ASSERT_TRUE(gate.present(plan));
  EXPECT_EQ(gate.confirm(plan, atMs(std::numeric_limits<double>::quiet_NaN()), 15).error(), E::expired);
}

TEST(ConductorConfirmationGate, AuthorizationLifetimeIsClamped) {
  auto plan = planWithID("00000000-0000-4000-8000-00000000000A");
  struct Case {
    double requested;
    double effective;
  };
  const Case cases[] = {{0, 1},
                        {15, 15},
                        {45, 30},
                        {-5, 1},
                        {std::numeric_limits<double>::quiet_NaN(), 1},
                        {0.5, 1},
                        {29.5, 29.5},
                        {std::numeric_limits<double>::infinity(), 30}};
  for (const auto& c : cases) {
    ConductorConfirmationGate gate;
    ASSERT_TRUE(gate.present(plan));
    auto authorization = gate.confirm(plan, now(), c.requested);
    ASSERT_TRUE(authorization);
    EXPECT_EQ(secondsBetween(authorization->grantedAt(), authorization->expiresAt()), c.effective) << c.requested;
  }
}

TEST(ConductorConfirmationGate, EveryConfirmationHasAFreshNonce) {
  auto plan = planWithID("00000000-0000-4000-8000-00000000000A");
  ConductorConfirmationGate gate;
  ASSERT_TRUE(gate.present(plan));
  auto first = gate.confirm(plan, now(), 15);
  ASSERT_TRUE(gate.present(plan));
  auto second = gate.confirm(plan, now(), 15);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->nonce(), second->nonce());
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->nonce().string()[14], '4');  // version 4
}

TEST(ConductorConfirmationGate, CancelAndClear) {
  auto a = planWithID("00000000-0000-4000-8000-00000000000A");
  auto b = planWithID("00000000-0000-4000-8000-00000000000B");
  ConductorConfirmationGate gate;
  EXPECT_FALSE(gate.cancel(std::nullopt));
  EXPECT_FALSE(gate.cancel(a.id()));

  ASSERT_TRUE(gate.present(a));
  EXPECT_FALSE(gate.cancel(b.id()));
  EXPECT_TRUE(gate.hasPendingPlan());
  EXPECT_TRUE(gate.cancel(a.id()));
  EXPECT_FALSE(gate.hasPendingPlan());

  ASSERT_TRUE(gate.present(a));
  EXPECT_TRUE(gate.cancel(std::nullopt));
  EXPECT_EQ(gate.confirm(a, now(), 15).error(), E::authorizationMismatch);

  ASSERT_TRUE(gate.present(a));
  gate.clear();
  EXPECT_EQ(gate, ConductorConfirmationGate());
}

}  // namespace
}  // namespace kiv
