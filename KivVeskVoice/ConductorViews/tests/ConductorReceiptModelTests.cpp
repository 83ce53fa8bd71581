#include "KivVeskVoice/ConductorViews/ConductorReceiptModel.h"

#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorViews/tests/ExpectedOutcomes.h"
#include "common/Uuid.h"
#include "conductorcore/ConductorCoding.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using O = ConductorActionOutcome;

// 2023-11-14 22:13:20.750 UTC.
constexpr double kExecutedMs = 1700000000750.0;

ConductorActionReceipt receipt(O outcome, std::string target = "Output", std::string connector = "Core Audio") {
  Json json = Json::object({{"id", Uuid::random().string()},
                            {"planID", Uuid::random().string()},
                            {"actionID", "system.audio.mute"},
                            {"actionTitle", "Mute"},
                            {"target", std::move(target)},
                            {"connector", std::move(connector)},
                            {"outcome", std::string(rawValue(outcome))},
                            {"executedAt", conductor_coding::dateJson(conductorDate(kExecutedMs))}});
  auto decoded = ConductorActionReceipt::fromJson(json);
  if (!decoded) throw std::runtime_error("invalid test receipt");
  return *decoded;
}

class ReceiptModelTest : public ::testing::Test {
 protected:
  // The summaries write their numbers in the user's locale: fix it, whatever LANG says.
  void SetUp() override { VoiceL10n::setLocale("en_US"); }
  void TearDown() override { VoiceL10n::setTable({}); }
};

TEST_F(ReceiptModelTest, EveryOutcomeHasOneSymbolColourAndTitle) {
  for (const auto& row : testing::expectedOutcomes) {
    SCOPED_TRACE(row.title);
    const ConductorActionOutcomeStyle style{row.symbol, row.color};
    EXPECT_EQ(ConductorActionOutcomeStyle::of(row.outcome), style);
    const auto model = ConductorReceiptModel::make(receipt(row.outcome), std::nullopt, "en_US", "UTC");
    EXPECT_EQ(model.outcome, style);
    EXPECT_EQ(model.outcomeTitle, row.title);
    EXPECT_EQ(model.title, "Action Receipt");
  }
}

TEST_F(ReceiptModelTest, TheRowsShowTheStoredValuesUnderLocalizedLabels) {
  // A value equal to a key of the table is still shown as stored; the Intent Lock, which every
  // other window words from the table, is worded so here too.
  VoiceL10n::setTable({{"Connector", "Konnektor"}, {"Intent Lock", "Absichtssperre"}, {"Mute", "Stumm"}});
  const auto model = ConductorReceiptModel::make(receipt(O::blocked, "", "Intent Lock"), std::nullopt, "en_US", "UTC");
  ASSERT_EQ(model.rows.size(), 4u);
  EXPECT_EQ(model.rows[0], (ConductorLabeledValue{"Action", "Mute"}));
  EXPECT_EQ(model.rows[1], (ConductorLabeledValue{"Target", ""}));
  EXPECT_EQ(model.rows[2], (ConductorLabeledValue{"Konnektor", "Absichtssperre"}));
  EXPECT_EQ(model.rows[3].label, "Time");
}

TEST_F(ReceiptModelTest, AConnectorNamedAfterAServiceIsNamedByTheTable) {
  VoiceL10n::setTable({{"EventKit", "Evolution Data Server"}, {"GDELT", "must not be looked up"}});
  const std::pair<const char*, const char*> shown[] = {
      {"EventKit", "Evolution Data Server"},
      {"Core Audio", "Core Audio"},  // no entry: as stored
      {"GDELT", "GDELT"},            // an online source keeps its own name
  };
  for (const auto& [connector, expected] : shown) {
    EXPECT_EQ(ConductorReceiptModel::make(receipt(O::completed, "", connector), std::nullopt, "en_US", "UTC").rows[2].value,
              expected);
  }
}

TEST_F(ReceiptModelTest, TheTimeHasSecondsInTheUsersLocaleAndZone) {
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"en_US", "UTC", "Nov 14, 2023, 10:13:20\u202FPM"},
      {"en_US", "America/Los_Angeles", "Nov 14, 2023, 2:13:20\u202FPM"},
      {"de_DE", "Europe/Berlin", "14.11.2023, 23:13:20"},
      {"ja_JP", "Asia/Tokyo", "2023/11/15 7:13:20"},
  };
  for (const auto& [locale, zone, text] : rows) {
    const auto model = ConductorReceiptModel::make(receipt(O::completed), std::nullopt, locale, zone);
    EXPECT_EQ(model.rows[3].value, text) << locale;
  }
}

TEST_F(ReceiptModelTest, TheFooterAndTheResultFollowTheEmbeddedResult) {
  const auto plain = ConductorReceiptModel::make(receipt(O::completed), std::nullopt, "en_US", "UTC");
  EXPECT_FALSE(plain.queryResult);
  EXPECT_EQ(plain.footer, (VoiceLabelModel{"Only this latest redacted receipt is kept in memory.", "memorychip",
                                           VoiceColor::secondary}));

  const ConductorQueryResult weather = testing_support::result(testing_support::weather(3.0, "Snow"));
  const auto withResult = ConductorReceiptModel::make(receipt(O::completed), weather, "en_US", "UTC");
  ASSERT_TRUE(withResult.queryResult);
  EXPECT_EQ(*withResult.queryResult, ConductorQueryResultModel::make(weather, "en_US", "UTC"));
  EXPECT_EQ(withResult.queryResult->summary, "Tokyo: Snow, 3°C");
  EXPECT_EQ(withResult.footer, (VoiceLabelModel{"The redacted receipt and this temporary result are kept only in memory.",
                                                "memorychip", VoiceColor::secondary}));
}

}  // namespace
}  // namespace kiv
