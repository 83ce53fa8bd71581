// The main window's Conductor card: its state in order, and each outcome as the one outcome
// table draws it.
#include "KivVeskVoice/ConductorViews/ConductorStatusCardModel.h"

#include "KivVeskVoice/ConductorViews/Qt/tests/ReviewCardFixtures.h"
#include "KivVeskVoice/ConductorViews/tests/ExpectedOutcomes.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace review_cards;
using O = ConductorActionOutcome;

ConductorActionPlan docsPlan() {
  PlanRequest request;
  request.actionID = "web.docs";
  return madePlan(request);
}

TEST(ConductorStatusCardModel, APendingPlanComesBeforeAnOlderReceipt) {
  SimulatedVoiceAppController controller;
  controller.plan = docsPlan();
  controller.receipt = receiptFor("app.mail", O::launched, "Workspace");
  const auto card = ConductorStatusCardModel::make(controller);
  EXPECT_EQ(card, (ConductorStatusCardModel{ConductorStatusCardPending{
                      {"Conductor", "wand.and.stars"},
                      {"Action ready \u2014 review required", "checkmark.shield", VoiceColor::primary},
                      "Docs \u00B7 docs.example.com",
                      "Review Action",
                      "Cancel",
                  }}));
  controller.plan.reset();
  EXPECT_TRUE(std::holds_alternative<ConductorStatusCardReceipt>(ConductorStatusCardModel::make(controller).state));
  controller.receipt.reset();
  EXPECT_TRUE(ConductorStatusCardModel::make(controller).isEmpty());
}

TEST(ConductorStatusCardModel, EveryOutcomeHasTheReceiptCardsSymbolAndColour) {
  for (const auto& row : testing::expectedOutcomes) {
    const auto receipt = receiptFor("web.docs", row.outcome, "Workspace");
    const auto card = ConductorStatusCardModel::make(std::nullopt, receipt, std::nullopt);
    EXPECT_EQ(card, (ConductorStatusCardModel{ConductorStatusCardReceipt{
                        {"Latest Action Receipt", row.symbol},
                        {row.title, row.symbol, row.color},
                        "Docs",
                        "docs.example.com",
                        "View Receipt",
                    }}))
        << rawValue(row.outcome);
    // The same symbol and colour as the receipt card in the review window.
    const auto receiptCard = receiptModel(receipt, std::nullopt);
    EXPECT_EQ(receiptCard.outcome, (ConductorActionOutcomeStyle{row.symbol, row.color})) << rawValue(row.outcome);
  }
}

TEST(ConductorStatusCardModel, AQueryResultsSummaryTakesThePlaceOfTheTarget) {
  const auto receipt = weatherReceipt();
  const auto result = weatherResult();
  const auto withResult = std::get<ConductorStatusCardReceipt>(ConductorStatusCardModel::make(std::nullopt, receipt, result).state);
  EXPECT_EQ(withResult.detail, result.localizedSummary());
  EXPECT_FALSE(withResult.detail.empty());
  const auto without = std::get<ConductorStatusCardReceipt>(ConductorStatusCardModel::make(std::nullopt, receipt, std::nullopt).state);
  EXPECT_EQ(without.detail, receipt.target());
  // The receipt's own action title, never the routine title the session shows.
  const auto routine = receiptFor("shortcut.daily", O::completed, "Shortcuts");
  EXPECT_EQ(std::get<ConductorStatusCardReceipt>(ConductorStatusCardModel::make(std::nullopt, routine, std::nullopt).state)
                .actionTitle,
            "Daily");
}

}  // namespace
}  // namespace kiv
