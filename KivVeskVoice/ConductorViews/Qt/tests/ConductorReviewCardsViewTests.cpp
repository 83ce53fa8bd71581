// The review cards offscreen: each builds from its model, the ribbon forwards only what the
// user chose, and a result's link reaches the workspace's URL opening once per press.
#include "KivVeskVoice/ConductorViews/Qt/ConductorActionRibbon.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorLinkLabel.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorQueryResultView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReceiptView.h"
#include "KivVeskVoice/ConductorViews/Qt/tests/ReviewCardFixtures.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "textcore/VoiceL10n.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

using namespace review_cards;
using testing::flushEvents;

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

class ReviewCardsView : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    VoiceL10n::setLocale("en_US");  // the summaries' numbers, whatever LANG says
  }
  void TearDown() override {
    widget.reset();
    flushEvents();
  }
  template <class W>
  W& show(std::unique_ptr<W> made, int width = 700) {
    W& w = *made;
    w.resize(width, w.sizeHint().height());
    w.show();
    flushEvents();
    widget = std::move(made);
    return w;
  }

  SimulatedWorkspace workspace;
  std::unique_ptr<QWidget> widget;
};

TEST_F(ReviewCardsView, TheRibbonForwardsCancelAndConfirmButNeverReturn) {
  int confirmed = 0, cancelled = 0;
  const ConductorActionPlan plan = planWithTextAndEvent();
  auto& ribbon = show(std::make_unique<ConductorActionRibbon>(
      review_cards::ribbon(plan), [&] { ++confirmed; }, [&] { ++cancelled; }));
  ASSERT_NE(ribbon.selectedText(), nullptr);
  EXPECT_EQ(utf8(ribbon.selectedText()->toPlainText()), plan.input()->text());  // whole, as written
  EXPECT_GE(ribbon.selectedText()->height(), 72);
  EXPECT_LE(ribbon.selectedText()->height(), 220);
  EXPECT_TRUE(ribbon.expiryLabel()->isHidden());
  EXPECT_TRUE(ribbon.confirmButton()->isEnabled());
  EXPECT_EQ(utf8(ribbon.confirmButton()->accessibleName()), "Confirm: Summarize");

  ribbon.confirmButton()->setFocus();
  QTest::keyClick(ribbon.confirmButton(), Qt::Key_Return);
  QTest::keyClick(ribbon.selectedText(), Qt::Key_Return);
  EXPECT_EQ(confirmed, 0);

  QTest::mouseClick(ribbon.confirmButton(), Qt::LeftButton);
  EXPECT_EQ(confirmed, 1);
  QTest::mouseClick(ribbon.cancelButton(), Qt::LeftButton);
  QTest::keyClick(ribbon.selectedText(), Qt::Key_Escape);
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(confirmed, 1);
}

TEST_F(ReviewCardsView, AnExpiredPlanDisablesConfirmInPlaceAndKeepsCancel) {
  int confirmed = 0, cancelled = 0;
  const ConductorActionPlan plan = planWithTextAndEvent();
  auto& ribbon = show(std::make_unique<ConductorActionRibbon>(
      review_cards::ribbon(plan), [&] { ++confirmed; }, [&] { ++cancelled; }));
  QPlainTextEdit* text = ribbon.selectedText();
  text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
  const int scrolled = text->verticalScrollBar()->value();

  // The once-a-second redraw at the expiry.
  ribbon.render(review_cards::ribbon(plan, millisecondsSince1970(plan.expiresAt())));
  flushEvents();
  EXPECT_EQ(ribbon.selectedText(), text);  // not rebuilt: the user's scroll stays
  EXPECT_EQ(text->verticalScrollBar()->value(), scrolled);
  EXPECT_FALSE(ribbon.confirmButton()->isEnabled());
  EXPECT_FALSE(ribbon.expiryLabel()->isHidden());
  EXPECT_NE(utf8(ribbon.expiryLabel()->text()).find("This action plan expired. Cancel it and speak again."),
            std::string::npos);
  QTest::mouseClick(ribbon.confirmButton(), Qt::LeftButton);
  QTest::mouseClick(ribbon.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(cancelled, 1);

  // Another plan builds the card anew.
  ribbon.render(review_cards::ribbon(madePlan(PlanRequest{})));
  flushEvents();
  EXPECT_EQ(ribbon.selectedText(), nullptr);
  EXPECT_TRUE(ribbon.confirmButton()->isEnabled());
}

TEST_F(ReviewCardsView, TheButtonsStackWhenTheRowDoesNotFitCancelFirst) {
  // A long action title makes Confirm wide; a narrow window then has no room beside Cancel.
  const auto longTitle = definition("app.long", {"open long"}, ConductorActionKind::OpenApplication{"com.example.long"},
                                    ConductorActionRisk::low, "Quarterly Planning Workspace for the Finance Team",
                                    "Long");
  PlanRequest request;
  request.actionID = "app.long";
  request.sourceText = "open long";
  auto& ribbon = show(std::make_unique<ConductorActionRibbon>(review_cards::ribbon(*request.make({longTitle})),
                                                              [] {}, [] {}),
                      800);
  EXPECT_FALSE(ribbon.buttonRow()->isStacked());
  EXPECT_LT(ribbon.cancelButton()->x(), ribbon.confirmButton()->x());
  const int narrow = ribbon.minimumSizeHint().width();
  ribbon.resize(narrow, ribbon.heightForWidth(narrow) > 0 ? ribbon.heightForWidth(narrow) : 900);
  flushEvents();
  EXPECT_EQ(ribbon.width(), narrow);
  EXPECT_TRUE(ribbon.buttonRow()->isStacked());
  EXPECT_LT(ribbon.cancelButton()->y(), ribbon.confirmButton()->y());
}

TEST_F(ReviewCardsView, TheReceiptShowsItsValuesAsPlainTextAndItsResult) {
  const ConductorActionReceipt receipt =
      receiptFor("web.docs", ConductorActionOutcome::blocked, "Intent <b>Lock</b>");
  auto& plain = show(std::make_unique<ConductorReceiptView>(receiptModel(receipt, std::nullopt), workspace));
  ASSERT_EQ(plain.values().size(), 4u);
  EXPECT_EQ(plain.values()[2]->textFormat(), Qt::PlainText);
  EXPECT_EQ(utf8(plain.values()[2]->text()), "Intent <b>Lock</b>");
  EXPECT_EQ(utf8(plain.outcomeTitle()->text()), "Action blocked");
  EXPECT_EQ(plain.queryResult(), nullptr);
  EXPECT_NE(utf8(plain.footer()->text()).find("Only this latest redacted receipt is kept in memory."),
            std::string::npos);

  auto& withResult =
      show(std::make_unique<ConductorReceiptView>(receiptModel(weatherReceipt(), weatherResult()), workspace));
  ASSERT_NE(withResult.queryResult(), nullptr);
  EXPECT_EQ(utf8(withResult.queryResult()->summary()->text()), "Tokyo: Cloudy, 21.5°C");
  EXPECT_NE(utf8(withResult.footer()->text()).find("this temporary result"), std::string::npos);
}

TEST_F(ReviewCardsView, ALinkPressReachesTheOpenerOnce) {
  auto& receipt = show(std::make_unique<ConductorReceiptView>(receiptModel(weatherReceipt(), weatherResult()), workspace));
  ASSERT_EQ(receipt.queryResult()->links().size(), 1u);
  ConductorLinkLabel* source = receipt.queryResult()->links()[0];
  EXPECT_EQ(utf8(source->text()), "Weather source: MET Norway");
  EXPECT_TRUE(workspace.openedURLs.empty());  // building opens nothing
  QTest::mouseClick(source, Qt::LeftButton);
  EXPECT_EQ(workspace.openedURLs, (std::vector<std::string>{"https://api.met.no/doc/License"}));

  // A press dragged off the link opens nothing.
  QTest::mousePress(source, Qt::LeftButton);
  QTest::mouseRelease(source, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(workspace.openedURLs.size(), 1u);
}

TEST_F(ReviewCardsView, EveryKnowledgeItemIsALinkOfItsOwn) {
  auto& receipt =
      show(std::make_unique<ConductorReceiptView>(receiptModel(newsReceipt(), knowledgeResult(7)), workspace));
  const auto& links = receipt.queryResult()->links();
  ASSERT_EQ(links.size(), 9u);  // seven items, the hand-off and the source
  EXPECT_EQ(utf8(links[6]->text()), "Headline number 7");
  EXPECT_EQ(utf8(links[7]->text()), "Open full web search");
  EXPECT_EQ(utf8(links[8]->text()), "Source: GDELT");
  links[6]->setFocus();
  QTest::keyClick(links[6], Qt::Key_Space);
  EXPECT_EQ(workspace.openedURLs, (std::vector<std::string>{"https://news7.example.com/article"}));
}

TEST_F(ReviewCardsView, EachResultKindBuilds) {
  using namespace testing_support;
  const ConductorQueryResult results[] = {
      result(LocalFileSearchOutput{"budget", true}), weatherResult(), result(song()), knowledgeResult(0)};
  for (const ConductorQueryResult& r : results) {
    auto& view = show(std::make_unique<ConductorQueryResultView>(ConductorQueryResultModel::make(r, "en_US", "UTC"),
                                                                 workspace));
    EXPECT_FALSE(view.title()->text().isEmpty());
    EXPECT_GT(view.sizeHint().height(), 40);
  }
}

}  // namespace
}  // namespace kiv
