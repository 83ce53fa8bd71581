// The Action Review window and the Conductor card offscreen, over the simulated controller:
// the keys, the close, the once-a-second redraw and the card's buttons.
#include "KivVeskVoice/ConductorViews/Qt/ConductorActionRibbon.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReceiptView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorStatusCard.h"
#include "KivVeskVoice/ConductorViews/Qt/tests/ReviewCardFixtures.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "common/ManualExecutor.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

using namespace review_cards;
using testing::flushEvents;

std::string reviewWindowUtf8(const QString& text) { return text.toUtf8().toStdString(); }

ConductorActionPlan planExpiringIn(double seconds) {
  PlanRequest request;
  request.id = Uuid::random();
  // Plans live 30 s at least: a shorter rest was issued earlier.
  request.lifetime = std::max(seconds, ConductorActionPolicy::minimumLifetimeSeconds);
  request.nowMs = kNowMs - (request.lifetime - seconds) * 1000;
  return madePlan(request);
}

class ReviewWindowView : public ::testing::Test {
 protected:
  void SetUp() override { testing::offscreenApplication(); }
  void TearDown() override {
    window.reset();
    flushEvents();
  }
  ConductorReviewView& open() {
    window = std::make_unique<ConductorReviewView>(ConductorReviewView::Context{
        controller, executor, [this] { return conductorDate(nowMs); }, "UTC"});
    window->resize(700, 560);
    window->show();
    flushEvents();
    return *window;
  }

  SimulatedVoiceAppController controller;
  ManualExecutor executor;
  double nowMs = kNowMs;
  std::unique_ptr<ConductorReviewView> window;
};

TEST_F(ReviewWindowView, EscapeCancelsOnceAndReturnDoesNothing) {
  controller.plan = planExpiringIn(120);
  auto& view = open();
  ASSERT_NE(view.ribbon(), nullptr);
  EXPECT_GE(view.scrollArea()->minimumWidth(), 620);
  EXPECT_GE(view.scrollArea()->minimumHeight(), 460);
  // Return, on the window and on the Confirm button itself, confirms nothing.
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Enter);
  QTest::keyClick(view.ribbon()->confirmButton(), Qt::Key_Return);
  EXPECT_TRUE(controller.calls.empty());
  // Escape with the focus inside the ribbon, then on the window: one cancel each.
  view.ribbon()->cancelButton()->setFocus();
  QTest::keyClick(view.ribbon()->cancelButton(), Qt::Key_Escape);
  EXPECT_EQ(controller.calls, std::vector<std::string>{"cancelPendingConductorAction"});
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(controller.count("cancelPendingConductorAction"), 2);
  // The window stays: Escape does not close it.
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(controller.count("completeActionReviewDismissal"), 0);
}

TEST_F(ReviewWindowView, ConfirmPassesThePlanAndExpiryTurnsItOffWithinATick) {
  const auto plan = planExpiringIn(1.5);
  controller.plan = plan;
  auto& view = open();
  QPushButton* confirm = view.ribbon()->confirmButton();
  EXPECT_TRUE(confirm->isEnabled());
  nowMs += 2000;
  executor.advance(std::chrono::seconds(1));
  // Updated in place: the same card, Confirm off, the expiry shown.
  EXPECT_EQ(view.ribbon()->confirmButton(), confirm);
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_FALSE(view.ribbon()->expiryLabel()->isHidden());
  QTest::mouseClick(confirm, Qt::LeftButton);
  EXPECT_EQ(controller.count("confirmConductorAction"), 0);
  QTest::mouseClick(view.ribbon()->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(controller.count("cancelPendingConductorAction"), 1);

  // A fresh plan: Confirm carries its identifier.
  const auto next = planExpiringIn(120);
  controller.plan = next;
  nowMs = kNowMs;
  controller.publish();
  QTest::mouseClick(view.ribbon()->confirmButton(), Qt::LeftButton);
  QTest::mouseClick(view.ribbon()->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(controller.confirmedPlans, std::vector<Uuid>{next.id()});
}

TEST_F(ReviewWindowView, ClosingReportsOneDismissalAndKeepsThePlan) {
  controller.plan = planExpiringIn(120);
  controller.setOpenActionReviewWindow([] {});
  ASSERT_TRUE(controller.presentConductorReview());
  auto& view = open();
  view.close();
  flushEvents();
  EXPECT_EQ(controller.count("completeActionReviewDismissal"), 1);
  EXPECT_EQ(controller.dismissalsCompleted, 1);
  EXPECT_EQ(controller.count("cancelPendingConductorAction"), 0);
  EXPECT_TRUE(controller.plan.has_value());
  window.reset();
  EXPECT_EQ(controller.count("completeActionReviewDismissal"), 1);
  // No tick outlives the window.
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(ReviewWindowView, TheSameWindowFollowsPlanReceiptAndEmpty) {
  controller.plan = planExpiringIn(120);
  auto& view = open();
  ASSERT_NE(view.ribbon(), nullptr);
  controller.plan.reset();
  controller.receipt = weatherReceipt();
  controller.publish();
  flushEvents();
  EXPECT_EQ(view.ribbon(), nullptr);
  ASSERT_NE(view.receipt(), nullptr);
  EXPECT_EQ(view.receipt()->queryResult(), nullptr);
  controller.receipt.reset();
  controller.publish();
  ASSERT_NE(view.emptyState(), nullptr);
  auto* title = view.emptyState()->findChild<QLabel*>("conductor.review.empty.title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(reviewWindowUtf8(title->text()), "No action to review");
  // Escape has nothing to cancel here.
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(controller.count("cancelPendingConductorAction"), 0);
}

class StatusCardView : public ::testing::Test {
 protected:
  void SetUp() override { testing::offscreenApplication(); }
  void TearDown() override {
    card.reset();
    flushEvents();
  }
  ConductorStatusCard& make() {
    card = std::make_unique<ConductorStatusCard>(controller, [this] { ++opened; });
    card->resize(640, card->sizeHint().height());
    card->show();
    flushEvents();
    return *card;
  }

  SimulatedVoiceAppController controller;
  int opened = 0;
  std::unique_ptr<ConductorStatusCard> card;
};

TEST_F(StatusCardView, PendingOffersReviewAndCancelThenTheReceiptFollows) {
  PlanRequest request;
  request.actionID = "web.docs";
  controller.plan = madePlan(request);
  controller.receipt = receiptFor("app.mail", ConductorActionOutcome::launched, "Workspace");
  auto& view = make();
  ASSERT_NE(view.reviewButton(), nullptr);
  EXPECT_EQ(view.viewReceiptButton(), nullptr);
  EXPECT_EQ(reviewWindowUtf8(view.detail()->text()), "Docs \u00B7 docs.example.com");
  QTest::mouseClick(view.reviewButton(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  // Opened directly: the controller's review request, which remembers the focus, is not used.
  EXPECT_EQ(controller.count("presentConductorReview"), 0);
  QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(controller.calls, std::vector<std::string>{"cancelPendingConductorAction"});

  // The cancel recorded its receipt.
  controller.plan.reset();
  controller.receipt = receiptFor("web.docs", ConductorActionOutcome::cancelled, "Intent Lock");
  controller.publish();
  flushEvents();
  EXPECT_EQ(view.reviewButton(), nullptr);
  ASSERT_NE(view.viewReceiptButton(), nullptr);
  EXPECT_NE(reviewWindowUtf8(view.headline()->text()).find("Action cancelled"), std::string::npos);
  ASSERT_NE(view.card()->header(), nullptr);
  QTest::mouseClick(view.viewReceiptButton(), Qt::LeftButton);
  EXPECT_EQ(opened, 2);

  controller.receipt.reset();
  controller.publish();
  EXPECT_EQ(view.card(), nullptr);
}

TEST_F(StatusCardView, ALongSummaryIsCutToTwoLines) {
  controller.receipt = weatherReceipt();
  WeatherLookupOutput output = weather(21.46, "PartlyCloudy");
  output.resolvedPlace = repeat("A place with a very long name ", 20);
  const ConductorQueryResult long_ = result(output);
  controller.queryResult = long_;
  auto& view = make();
  flushEvents();
  const QFontMetrics metrics(view.detail()->font());
  EXPECT_LE(view.detail()->height(), 2 * metrics.lineSpacing());
  const QString shown = view.detail()->text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << reviewWindowUtf8(shown);
  EXPECT_TRUE(long_.localizedSummary().starts_with(reviewWindowUtf8(shown.chopped(1))));
  // The whole sentence stays readable in the tool tip.
  EXPECT_EQ(reviewWindowUtf8(view.detail()->toolTip()), long_.localizedSummary());
}

}  // namespace
}  // namespace kiv
