// The review cards drawn on a real X server and read back from it: a plan with a selected
// text and a calendar event, and receipts with a weather and a knowledge result.
#include "KivVeskVoice/ConductorViews/Qt/ConductorActionRibbon.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReceiptView.h"
#include "KivVeskVoice/ConductorViews/Qt/tests/ReviewCardFixtures.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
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

// Shows the card at its height for `width`, reads it back from the server and keeps the PNG.
void drawAndKeep(QWidget& card, int width, const char* fileName) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  const int height = card.hasHeightForWidth() ? card.heightForWidth(width) : card.sizeHint().height();
  card.resize(width, std::max(height, card.minimumSizeHint().height()));
  card.show();
  ASSERT_TRUE(processEventsUntil([&] { return card.windowHandle() && card.windowHandle()->isExposed(); }));
  for (int i = 0; i < 5; ++i) flushEvents();
  const QImage image = card.screen()->grabWindow(card.winId()).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), width);
  // Text, symbols and fills give many colours; a blank window one or two.
  EXPECT_GT(distinctColours(image), 8u);
  std::filesystem::create_directories(testing::screenshotFolder());
  EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / fileName).string()), "PNG"));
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

}  // namespace
}  // namespace kiv
