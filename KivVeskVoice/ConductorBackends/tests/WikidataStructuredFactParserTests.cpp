// The two readers of an entity data document, over small documents made for each case: which
// site link is taken and when a title is refused; which elevation statements count, how their
// amounts and units are read, and when they disagree too much to answer.
#include "KivVeskVoice/ConductorBackends/WikidataStructuredFactParser.h"
#include "common/tests/GermanLocale.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

namespace FactParser = WikidataStructuredFactParser;

constexpr std::string_view kMetreEntity = "http://www.wikidata.org/entity/Q11573";
constexpr std::string_view kKilometre = "http://www.wikidata.org/entity/Q828224";
constexpr std::string_view kFoot = "http://www.wikidata.org/entity/Q3710";

std::string statement(std::string_view amount, std::string_view unit, std::string_view rank = "normal") {
  return R"({"mainsnak":{"datavalue":{"value":{"amount":")" + std::string(amount) + R"(","unit":")" +
         std::string(unit) + R"("},"type":"quantity"}},"rank":")" + std::string(rank) + R"("})";
}
std::string statementWithoutValue(std::string_view rank) {
  return R"({"mainsnak":{"snaktype":"somevalue"},"rank":")" + std::string(rank) + R"("})";
}

std::string document(const std::vector<std::string>& statements, std::string sitelinks = "{}",
                     std::string_view id = "Q513") {
  std::string list;
  for (const auto& s : statements) list += (list.empty() ? "" : ",") + s;
  return R"({"entities":{")" + std::string(id) + R"(":{"claims":{"P2044":[)" + list + R"(]},"sitelinks":)" +
         sitelinks + "}}}";
}

TEST(WikidataElevationTest, TheStatementsOfTheBestRankGiveTheFirstValueUnlessTheyDisagree) {
  struct Case {
    std::string name;
    std::vector<std::string> statements;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {"two close preferred values", {statement("+8848.86", kMetreEntity, "preferred"), statement("+8849", kMetreEntity, "preferred")}, 8848.86},
      {"a spread over the tolerance", {statement("100", kMetreEntity), statement("120", kMetreEntity)}, std::nullopt},
      {"a spread equal to the tolerance", {statement("100", kMetreEntity), statement("110", kMetreEntity)}, 100},
      {"a preferred one over a normal one", {statement("3", kMetreEntity, "preferred"), statement("3776", kMetreEntity)}, 3},
      {"normal ones when none is preferred", {statement("3776", kMetreEntity), statement("9000", kMetreEntity, "deprecated")}, 3776},
      {"only deprecated ones", {statement("3776", kMetreEntity, "deprecated")}, std::nullopt},
      {"a rank compared exactly", {statement("1", kMetreEntity, "Preferred"), statement("50", kMetreEntity)}, 50},
      {"kilometres", {statement("+4.8", kKilometre)}, 4800},
      {"feet are skipped", {statement("12000", kFoot), statement("+3776", kMetreEntity)}, 3776},
      {"only feet", {statement("12000", kFoot)}, std::nullopt},
      {"no data value is skipped", {statementWithoutValue("normal"), statement("50", kMetreEntity)}, 50},
      {"a preferred one without value still sets the rank", {statementWithoutValue("preferred"), statement("50", kMetreEntity)}, std::nullopt},
      {"below sea level", {statement("-430.5", kMetreEntity)}, -430.5},
      {"an exponent", {statement("1.5e3", kMetreEntity)}, 1500},
      {"a leading blank is unreadable", {statement(" 100", kMetreEntity), statement("200", kMetreEntity)}, 200},
      {"a trailing blank is unreadable", {statement("100 ", kMetreEntity)}, std::nullopt},
      {"a decimal comma is unreadable", {statement("1,5", kMetreEntity)}, std::nullopt},
      {"two signs are unreadable", {statement("++5", kMetreEntity)}, std::nullopt},
      {"empty is unreadable", {statement("", kMetreEntity)}, std::nullopt},
      {"not finite", {statement("inf", kMetreEntity), statement("nan", kMetreEntity), statement("1e400", kMetreEntity)}, std::nullopt},
      {"a kilometre value too large for metres", {statement("1e306", kKilometre), statement("7", kMetreEntity)}, 7},
      {"a unit compared as a whole text", {statement("5", "https://www.wikidata.org/entity/Q11573")}, std::nullopt},
      {"no statements", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FactParser::elevationMeters(document(c.statements), "Q513"), c.expected);
  }
}

TEST(WikidataElevationTest, AnotherEntityOrAnUnreadableDocumentGivesNothing) {
  const std::string everest = document({statement("8848", kMetreEntity)});
  EXPECT_EQ(FactParser::elevationMeters(everest, "Q513"), 8848);
  EXPECT_EQ(FactParser::elevationMeters(everest, "Q51"), std::nullopt);
  EXPECT_EQ(FactParser::elevationMeters(everest, "q513"), std::nullopt);
  EXPECT_EQ(FactParser::elevationMeters(R"({"entities":{}})", "Q513"), std::nullopt);
  EXPECT_EQ(FactParser::elevationMeters(R"({"entities":{"Q513":{}}})", "Q513"), std::nullopt);
  // A numeric amount fails the whole document.
  EXPECT_EQ(FactParser::elevationMeters(
                R"({"entities":{"Q513":{"claims":{"P2044":[{"mainsnak":{"datavalue":{"value":{"amount":8848,"unit":"x"}}},"rank":"normal"}]}}}})",
                "Q513"),
            std::nullopt);
  EXPECT_EQ(FactParser::elevationMeters(everest.substr(0, everest.size() - 1), "Q513"), std::nullopt);
}

// A process locale with a decimal comma must not change how amounts are read.
TEST(WikidataElevationTest, AmountsAreReadTheSameUnderADecimalCommaLocale) {
  kiv::testing::GermanLocale german;
  if (!german.active()) GTEST_SKIP() << kiv::testing::GermanLocale::unavailableMessage();
  EXPECT_EQ(FactParser::elevationMeters(document({statement("+8848.86", kMetreEntity)}), "Q513"), 8848.86);
  EXPECT_EQ(FactParser::elevationMeters(document({statement("8848,86", kMetreEntity)}), "Q513"), std::nullopt);
}

TEST(WikidataElevationTest, ValuesConflictWhenTheSpreadExceedsOnePercentOrTenMetres) {
  struct Case {
    std::vector<double> values;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{}, false},           {{5}, false},          {{100, 110}, false},   {{110, 100, 105}, false},
      {{100, 120}, true},    {{8848.86, 8849}, false}, {{2000, 2020}, false}, {{2000, 2020.5}, true},
      {{-5, 5}, false},      {{-6, 5}, true},       {{-3000, -3030}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_EQ(FactParser::materiallyConflict(c.values), c.expected);
  }
}

TEST(WikidataSitelinkTest, TheEditionOfTheLanguageGivesTheTitleTrimmedAndBounded) {
  const std::string links =
      R"({"enwiki":{"title":"Mount Fuji"},"jawiki":{"title":"富士山"},"dewiki":{"title":"  Fuji  "},)"
      R"("frwiki":{"title":"   "},"eswiki":{"title":"Fuji\u0007san"},"kowiki":{"title":")" +
      std::string(300, 'k') + R"("},"zhwiki":{"title":")" + std::string(301, 'z') + R"("},"ptwiki":{"title":"Monte Fuji"}})";
  const std::string doc = document({}, links, "Q39231");
  struct Case {
    std::string language;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"ja", "富士山"},
      {"en", "Mount Fuji"},
      {"pt", "Mount Fuji"},  // any other code takes the English edition
      {"", "Mount Fuji"},
      {"de", "Fuji"},
      {"fr", std::nullopt},  // only blanks
      {"es", std::nullopt},  // a control character
      {"ko", std::string(300, 'k')},
      {"zh", std::nullopt},  // 301 scalars
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(FactParser::wikipediaSitelinkTitle(doc, "Q39231", c.language), c.expected);
  }
  EXPECT_EQ(FactParser::wikipediaSitelinkTitle(doc, "Q513", "en"), std::nullopt);
  EXPECT_EQ(FactParser::wikipediaSitelinkTitle(document({}, R"({"jawiki":{"title":"富士山"}})", "Q39231"), "Q39231", "en"),
            std::nullopt);
  // A site link without a title fails the whole document, even one nobody asks for.
  EXPECT_EQ(FactParser::wikipediaSitelinkTitle(
                document({}, R"({"enwiki":{"title":"Mount Fuji"},"xxwiki":{}})", "Q39231"), "Q39231", "en"),
            std::nullopt);
}

}  // namespace
}  // namespace kiv
