// Single use on exact instants: the ledger's records, their lapse, and the clamp that bounds
// them. Times are seconds from the test's fixed now.
#include "KivVeskVoice/ConductorExecutor/ConductorAuthorizationNonceLedger.h"
#include "KivVeskVoice/ConductorExecutor/tests/ExecutorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

namespace kiv {
namespace {

using namespace executor_testing;

ConductorDate recordedUntil(const ConductorAuthorizationNonceLedger& ledger, const Uuid& nonce) {
  auto found = ledger.consumedUntil().find(nonce);
  EXPECT_NE(found, ledger.consumedUntil().end());
  return found == ledger.consumedUntil().end() ? ConductorDate{} : found->second;
}

TEST(ConductorAuthorizationNonceLedger, AcceptsOnceThenRefusesUntilTheRecordedDateWhichItselfNoLongerCounts) {
  const auto authorization = confirmed(websitePlan(), now(), 15);
  ConductorAuthorizationNonceLedger ledger;
  EXPECT_TRUE(ledger.consume(authorization, now()));
  EXPECT_EQ(recordedUntil(ledger, authorization.nonce()), secondsAfterNow(30));

  for (double seconds : {0.0, 1.0, 15.0, 29.999}) {
    EXPECT_FALSE(ledger.consume(authorization, secondsAfterNow(seconds))) << seconds;
  }
  EXPECT_EQ(recordedUntil(ledger, authorization.nonce()), secondsAfterNow(30)) << "a refusal changes nothing";

  // Dated exactly now: dropped before the check, so the nonce is accepted again (the core's
  // expiry check refuses the authorization by then) and recorded anew.
  EXPECT_TRUE(ledger.consume(authorization, secondsAfterNow(30)));
  EXPECT_EQ(recordedUntil(ledger, authorization.nonce()), secondsAfterNow(60));
}

TEST(ConductorAuthorizationNonceLedger, RecordsUntilTheExpiryClampedToThirtyAndThreeHundredSeconds) {
  // The gate's authorizations live 30 s at most, so one that expires further ahead is made by
  // consuming it before it was granted: the ledger reads only the nonce and the expiry.
  const struct {
    double expiresIn;
    double recordedFor;
  } cases[] = {{15, 30}, {-5, 30}, {30, 30}, {45, 45}, {299.5, 299.5}, {300, 300}, {600, 300}};
  for (const auto& c : cases) {
    const auto authorization = confirmed(websitePlan(), now(), 30);
    const ConductorDate consumedAt = addingSeconds(authorization.expiresAt(), -c.expiresIn);
    ConductorAuthorizationNonceLedger ledger;
    ASSERT_TRUE(ledger.consume(authorization, consumedAt));
    EXPECT_EQ(recordedUntil(ledger, authorization.nonce()), addingSeconds(consumedAt, c.recordedFor))
        << "expiring in " << c.expiresIn << " s";
    EXPECT_FALSE(ledger.consume(authorization, addingSeconds(consumedAt, c.recordedFor - 0.001)));
    EXPECT_TRUE(ledger.consume(authorization, addingSeconds(consumedAt, c.recordedFor)));
  }
}

TEST(ConductorAuthorizationNonceLedger, TheLongestGrantedLifetimeStaysRecordedUntilItsExpiryAndPast) {
  // The gate clamps 45 s to 30 s. Whenever such an authorization is used within its life, its
  // nonce is refused up to and past its expiry, so the 300 s ceiling never frees a live one.
  const auto authorization = confirmed(websitePlan(), now(), 45);
  ASSERT_EQ(authorization.expiresAt(), secondsAfterNow(30));
  for (double usedAt : {0.0, 0.001, 10.0, 29.999}) {
    ConductorAuthorizationNonceLedger ledger;
    ASSERT_TRUE(ledger.consume(authorization, secondsAfterNow(usedAt)));
    EXPECT_GE(recordedUntil(ledger, authorization.nonce()), authorization.expiresAt()) << usedAt;
    EXPECT_FALSE(ledger.consume(authorization, addingSeconds(authorization.expiresAt(), -0.001))) << usedAt;
    if (usedAt > 0) {
      EXPECT_GT(recordedUntil(ledger, authorization.nonce()), authorization.expiresAt()) << usedAt;
      EXPECT_FALSE(ledger.consume(authorization, authorization.expiresAt())) << usedAt;
    }
  }
}

TEST(ConductorAuthorizationNonceLedger, NoncesAreKeptApartAndLapsedOnesAreForgottenAtTheNextConsume) {
  const auto plan = websitePlan();
  const auto first = confirmed(plan, now());
  const auto second = confirmed(plan, now());
  ASSERT_NE(first.nonce(), second.nonce());
  ConductorAuthorizationNonceLedger ledger;
  EXPECT_TRUE(ledger.consume(first, now()));
  EXPECT_TRUE(ledger.consume(second, secondsAfterNow(10)));
  EXPECT_FALSE(ledger.consume(first, secondsAfterNow(10)));
  EXPECT_EQ(ledger.consumedUntil().size(), 2u);

  // At +30 s the first has lapsed, the second (until +40 s) has not.
  EXPECT_FALSE(ledger.consume(second, secondsAfterNow(30)));
  EXPECT_EQ(ledger.consumedUntil().size(), 1u);
  EXPECT_FALSE(ledger.consumedUntil().contains(first.nonce()));
}

TEST(ConductorAuthorizationNonceLedger, OnAMovingClockItHoldsOnlyTheLastRetentionWindowAndForgetsExactlyWhatLapsed) {
  // One use a second for 20 minutes of virtual time, expiries from 1 s to 10 min ahead, the
  // clock stepping back now and then as a wall clock may. After every consume the records must
  // be exactly the nonces whose date is still ahead, and a spent one still ahead is refused.
  ConductorAuthorizationNonceLedger ledger;
  std::unordered_map<Uuid, ConductorDate> ahead;
  std::vector<ConductorExecutionAuthorization> used;
  std::size_t largest = 0;
  double clock = 0;
  for (int step = 0; step < 1200; ++step) {
    clock += step % 97 == 96 ? -40 : 1;
    const ConductorDate at = secondsAfterNow(clock);
    const double expiresIn = step % 5 == 0 ? 600 : 1 + step % 30;
    // Planned and granted for 30 s so that it expires `expiresIn` after `at`: the ledger reads
    // only the nonce and the expiry.
    PlanRequest request;
    request.actionID = "web.docs";
    request.nowMs = millisecondsSince1970(addingSeconds(at, expiresIn - 30));
    auto authorization = confirmed(madePlan(request), addingSeconds(at, expiresIn - 30), 30);
    std::erase_if(ahead, [&](const auto& entry) { return !(entry.second > at); });
    ASSERT_TRUE(ledger.consume(authorization, at)) << step;
    ahead[authorization.nonce()] = ledger.consumedUntil().at(authorization.nonce());
    ASSERT_EQ(ledger.consumedUntil(), ahead) << step;
    const auto& earlier = used.empty() ? authorization : used[static_cast<std::size_t>(step * 31) % used.size()];
    if (ahead.contains(earlier.nonce())) {
      EXPECT_FALSE(ledger.consume(earlier, at)) << step;
    }
    used.push_back(std::move(authorization));
    largest = std::max(largest, ledger.consumedUntil().size());
  }
  // At one use a second, nothing older than 300 s is kept; the steps back add at most 40.
  EXPECT_LE(largest, 341u);
}

TEST(ConductorAuthorizationNonceLedger, AnInstantThatIsNotFiniteIsRefusedAndForgetsNothing) {
  // Such an instant cannot say which records have lapsed; clearing them would free spent nonces.
  const auto plan = websitePlan();
  const auto spent = confirmed(plan, now());
  ConductorAuthorizationNonceLedger ledger;
  ASSERT_TRUE(ledger.consume(spent, now()));
  for (double ms : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(ledger.consume(confirmed(plan, now()), conductorDate(ms))) << ms;
  }
  EXPECT_EQ(ledger.consumedUntil().size(), 1u);
  EXPECT_FALSE(ledger.consume(spent, secondsAfterNow(1)));
}

}  // namespace
}  // namespace kiv
