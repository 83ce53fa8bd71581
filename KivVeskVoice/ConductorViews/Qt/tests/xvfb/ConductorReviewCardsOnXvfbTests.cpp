// The review cards drawn on a real X server and read back from it: a plan with a selected
// text and a calendar event, and receipts with a weather and a knowledge result; then the
// Action Review window with a plan, with a receipt and empty, and the main window's Conductor
// card pending and with a receipt.
#include "KivVeskVoice/ConductorViews/Qt/ConductorActionRibbon.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReceiptView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorStatusCard.h"
#include "KivVeskVoice/ConductorViews/Qt/tests/ReviewCardFixtures.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace review_cards;
using testing::distinctColours;
using testing::flushEvents;
using testing::processEventsUntil;

// Shows the widget at `size`, reads it back from the server and keeps the PNG.
void drawAndKeep(QWidget& widget, QSize size, const char* fileName) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  widget.resize(size);
  widget.show();
  ASSERT_TRUE(processEventsUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
  for (int i = 0; i < 5; ++i) flushEvents();
  const QImage image = widget.screen()->grabWindow(widget.winId()).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), size);
  // Text, symbols and fills give many colours; a blank window one or two.
  EXPECT_GT(distinctColours(image), 8u);
  std::filesystem::create_directories(testing::screenshotFolder());
  EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / fileName).string()), "PNG"));
}

// A card at its height for `width`.
void drawAndKeep(QWidget& card, int width, const char* fileName) {
  const int height = card.hasHeightForWidth() ? card.heightForWidth(width) : card.sizeHint().height();
  drawAndKeep(card, QSize(width, std::max(height, card.minimumSizeHint().height())), fileName);
}

TEST(ReviewCardsOnXvfb, APlanWithSelectedTextAndAnEvent) {
  ConductorActionRibbon ribbon(review_cards::ribbon(planWithTextAndEvent()), [] {}, [] {});
  drawAndKeep(ribbon, 700, "conductor-ribbon.png");
}

TEST(ReviewCardsOnXvfb, AReceiptWithAWeatherResult) {
  SimulatedWorkspace workspace;
  ConductorReceiptView receipt(receiptModel(weatherReceipt(), weatherResult()), workspace);
  drawAndKeep(receipt, 640, "conductor-receipt-weather.png");
}

TEST(ReviewCardsOnXvfb, AReceiptWithAKnowledgeResult) {
  SimulatedWorkspace workspace;
  ConductorReceiptView receipt(receiptModel(newsReceipt(), knowledgeResult(3)), workspace);
  drawAndKeep(receipt, 640, "conductor-receipt-news.png");
}

class ReviewWindowOnXvfb : public ::testing::Test {
 protected:
  void drawWindow(const char* fileName) {
    ConductorReviewView window(ConductorReviewView::Context{
        controller, executor, [] { return conductorDate(kNowMs); }, "America/New_York"});
    drawAndKeep(window, QSize(700, 560), fileName);
  }
  void drawCard(const char* fileName) {
    ConductorStatusCard card(controller, [] {});
    drawAndKeep(card, 640, fileName);
  }

  SimulatedVoiceAppController controller;
  ManualExecutor executor;
};

TEST_F(ReviewWindowOnXvfb, TheWindowWithAPlan) {
  controller.plan = planWithTextAndEvent();
  drawWindow("conductor-review-plan.png");
}

TEST_F(ReviewWindowOnXvfb, TheWindowWithAReceipt) {
  controller.receipt = weatherReceipt();
  controller.queryResult = weatherResult();
  drawWindow("conductor-review-receipt.png");
}

TEST_F(ReviewWindowOnXvfb, TheWindowEmpty) { drawWindow("conductor-review-empty.png"); }

TEST_F(ReviewWindowOnXvfb, TheCardPending) {
  PlanRequest request;
  request.actionID = "web.docs";
  controller.plan = madePlan(request);
  drawCard("conductor-card-pending.png");
}

TEST_F(ReviewWindowOnXvfb, TheCardWithAReceipt) {
  controller.receipt = weatherReceipt();
  controller.queryResult = weatherResult();
  drawCard("conductor-card-receipt.png");
}

}  // namespace
}  // namespace kiv
