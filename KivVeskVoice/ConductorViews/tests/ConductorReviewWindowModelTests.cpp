// The Action Review window's model over the simulated controller, on a manual executor with a
// wall clock the test moves along with it.
#include "KivVeskVoice/ConductorViews/ConductorReviewWindowModel.h"

#include "KivVeskVoice/ConductorViews/Qt/tests/ReviewCardFixtures.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "common/ManualExecutor.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace review_cards;

ConductorActionPlan planExpiringIn(double seconds, std::string actionID = "app.mail") {
  PlanRequest request;
  request.actionID = std::move(actionID);
  request.id = Uuid::random();
  // Plans live 30 s at least: a shorter rest was issued earlier.
  request.lifetime = std::max(seconds, ConductorActionPolicy::minimumLifetimeSeconds);
  request.nowMs = kNowMs - (request.lifetime - seconds) * 1000;
  return madePlan(request);
}

class ReviewWindowModelTest : public ::testing::Test {
 protected:
  // The wall clock moves with the executor's, as they do in the application.
  void advance(double seconds) {
    nowMs += seconds * 1000;
    executor.advance(durationFromSeconds(seconds));
  }
  std::unique_ptr<ConductorReviewWindowModel> make() {
    auto window = std::make_unique<ConductorReviewWindowModel>(
        controller, executor, [this] { return conductorDate(nowMs); }, "America/New_York");
    changes = 0;
    connection = window->changed.connect([this] { ++changes; });
    return window;
  }
  static const ConductorReviewPlanState& plan(const ConductorReviewWindowModel& window) {
    return std::get<ConductorReviewPlanState>(window.content());
  }

  SimulatedVoiceAppController controller;
  ManualExecutor executor;
  double nowMs = kNowMs;
  int changes = 0;
  Connection connection;
};

TEST_F(ReviewWindowModelTest, TheStateFollowsPlanThenReceiptThenNothing) {
  const auto pending = planExpiringIn(120);
  controller.plan = pending;
  controller.receipt = weatherReceipt();
  controller.queryResult = weatherResult();
  auto window = make();
  EXPECT_EQ(plan(*window).planID, pending.id());
  EXPECT_EQ(plan(*window).ribbon, ribbon(pending, nowMs));

  // The plan leaves: the receipt with its result, as the receipt card builds it.
  controller.plan.reset();
  controller.publish();
  ASSERT_TRUE(std::holds_alternative<ConductorReviewReceiptState>(window->content()));
  const auto expected = ConductorReceiptModel::make(*controller.receipt, controller.queryResult, "en_US",
                                                    "America/New_York");
  EXPECT_EQ(std::get<ConductorReviewReceiptState>(window->content()).receipt, expected);
  EXPECT_TRUE(expected.queryResult.has_value());
  EXPECT_EQ(changes, 1);

  // A receipt without a result.
  controller.queryResult.reset();
  controller.publish();
  EXPECT_EQ(std::get<ConductorReviewReceiptState>(window->content()).receipt.queryResult, std::nullopt);

  controller.receipt.reset();
  controller.publish();
  const auto empty = std::get<ConductorReviewEmptyState>(window->content());
  EXPECT_EQ(empty, (ConductorReviewEmptyState{"No action to review", "checkmark.shield",
                                              "Choose Conductor, hold the shortcut, and speak one allowed action."}));
  // A publication that changes nothing shown redraws nothing.
  const int before = changes;
  controller.publish();
  EXPECT_EQ(changes, before);
}

TEST_F(ReviewWindowModelTest, APlanExpiringWhileShownLosesConfirmWithinOneTick) {
  controller.plan = planExpiringIn(2.5);
  auto window = make();
  window->appear();
  EXPECT_TRUE(plan(*window).ribbon.confirmEnabled);
  advance(1);
  advance(1);
  EXPECT_TRUE(plan(*window).ribbon.confirmEnabled);
  EXPECT_FALSE(plan(*window).ribbon.expiryLabel.has_value());
  // Expired at 2.5 s; the tick at 3 s shows it.
  advance(1);
  EXPECT_FALSE(plan(*window).ribbon.confirmEnabled);
  EXPECT_TRUE(plan(*window).ribbon.expiryLabel.has_value());
  window->confirm();
  EXPECT_EQ(controller.count("confirmConductorAction"), 0);
  // Cancel still cancels, and so does Escape; Return does nothing.
  window->cancel();
  EXPECT_TRUE(window->handleKey(ConductorReviewKey::escape));
  EXPECT_TRUE(window->handleKey(ConductorReviewKey::returnKey));
  EXPECT_EQ(controller.count("cancelPendingConductorAction"), 2);
  EXPECT_EQ(controller.count("confirmConductorAction"), 0);
}

TEST_F(ReviewWindowModelTest, ConfirmBetweenTicksJudgesTheExpiryAtThePress) {
  controller.plan = planExpiringIn(1.5);
  auto window = make();
  window->appear();
  advance(1);
  // The clock passes the expiry, but no tick has run since.
  nowMs += 700;
  EXPECT_TRUE(plan(*window).ribbon.confirmEnabled);
  window->confirm();
  EXPECT_TRUE(controller.confirmedPlans.empty());
  EXPECT_FALSE(plan(*window).ribbon.confirmEnabled);
}

TEST_F(ReviewWindowModelTest, TicksRunOnlyWhileShownAndAPlanIsPending) {
  auto window = make();
  window->appear();
  EXPECT_EQ(executor.pendingCount(), 0u);
  // A plan arrives while the window is open: the ticks start.
  controller.plan = planExpiringIn(120);
  controller.publish();
  EXPECT_EQ(executor.pendingCount(), 1u);
  advance(1);
  advance(1);
  EXPECT_EQ(executor.pendingCount(), 1u);
  // A second plan replaces it: still one chain of ticks.
  controller.plan = planExpiringIn(120, "app.notes");
  controller.publish();
  advance(1);
  EXPECT_EQ(executor.pendingCount(), 1u);
  controller.plan.reset();
  controller.publish();
  advance(5);
  EXPECT_EQ(executor.pendingCount(), 0u);
  controller.plan = planExpiringIn(120);
  controller.publish();
  window->disappear();
  advance(5);
  EXPECT_EQ(executor.pendingCount(), 0u);
  window.reset();
  executor.runUntilIdle();
}

TEST_F(ReviewWindowModelTest, ConfirmPassesThePlansIdentifierAndOnlyOneReachesTheController) {
  const auto pending = planExpiringIn(120);
  controller.plan = pending;
  auto window = make();
  window->appear();
  window->confirm();
  window->confirm();
  EXPECT_EQ(controller.count("confirmConductorAction"), 2);
  EXPECT_EQ(controller.confirmedPlans, std::vector<Uuid>{pending.id()});
}

TEST_F(ReviewWindowModelTest, EscapeIsTheRibbonsAndReturnNeverConfirms) {
  controller.receipt = weatherReceipt();
  auto window = make();
  window->appear();
  EXPECT_FALSE(window->handleKey(ConductorReviewKey::escape));
  EXPECT_TRUE(window->handleKey(ConductorReviewKey::returnKey));
  controller.plan = planExpiringIn(120);
  controller.publish();
  EXPECT_TRUE(window->handleKey(ConductorReviewKey::returnKey));
  EXPECT_TRUE(controller.calls.empty());
  EXPECT_TRUE(window->handleKey(ConductorReviewKey::escape));
  EXPECT_EQ(controller.calls, std::vector<std::string>{"cancelPendingConductorAction"});
}

TEST_F(ReviewWindowModelTest, ClosingWithAPlanPendingKeepsItAndReportsOneDismissal) {
  controller.plan = planExpiringIn(120);
  int opened = 0;
  controller.setOpenActionReviewWindow([&] { ++opened; });
  ASSERT_TRUE(controller.presentConductorReview());
  auto window = make();
  window->appear();
  window->disappear();
  // A close event and the hide that follows it are one disappearance.
  window->disappear();
  EXPECT_EQ(controller.count("completeActionReviewDismissal"), 1);
  EXPECT_EQ(controller.dismissalsCompleted, 1);
  EXPECT_EQ(controller.count("cancelPendingConductorAction"), 0);
  EXPECT_TRUE(controller.conductorHasPendingPlan());
  // Opened again from the main window: its disappearance is reported too, and ignored.
  window->appear();
  window->disappear();
  EXPECT_EQ(controller.count("completeActionReviewDismissal"), 2);
  EXPECT_EQ(controller.dismissalsCompleted, 1);
}

TEST_F(ReviewWindowModelTest, TheControllerClosingTheWindowRunsTheDismissalOnce) {
  controller.plan = planExpiringIn(120);
  auto window = make();
  controller.setOpenActionReviewWindow([&] { window->appear(); });
  controller.setDismissActionReviewWindow([&] { window->disappear(); });
  ASSERT_TRUE(controller.presentConductorReview());
  ASSERT_TRUE(window->isShown());
  controller.closeActionReviewWindow();
  // The window's own report came first; the controller's own call found nothing to do.
  EXPECT_EQ(controller.count("completeActionReviewDismissal"), 2);
  EXPECT_EQ(controller.dismissalsCompleted, 1);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(ReviewWindowModelTest, TheRibbonIsDatedInTheUsersLocaleAndZone) {
  controller.plan = planWithTextAndEvent();
  controller.localeIdentifier = "de_DE";
  auto window = make();
  EXPECT_EQ(plan(*window).ribbon, ConductorActionRibbonModel::make(*controller.plan, conductorDate(nowMs), "de_DE",
                                                                   "America/New_York"));
}

}  // namespace
}  // namespace kiv
