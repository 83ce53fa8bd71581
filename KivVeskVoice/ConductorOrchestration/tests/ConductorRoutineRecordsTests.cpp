#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorRoutineInputMode.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CatalogTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using catalog_testing::repeat;
using Kind = ConductorDecodingError::Kind;

TEST(ConductorContextRoutineCoding, ExactlyThreeKeysAndTheUuidReadInEitherCase) {
  ConductorContextRoutine routine{*Uuid::parse("6ba7b810-9dad-41d1-80b4-00c04fd430c8"), "summarize this", "Summarize"};
  EXPECT_EQ(
      canonicalJson(routine.toJson()),
      R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","shortcutName":"Summarize","spokenPhrase":"summarize this"})");
  EXPECT_EQ(ConductorContextRoutine::fromJson(routine.toJson()), routine);

  auto lower = parseJson(R"({"id":"6ba7b810-9dad-41d1-80b4-00c04fd430c8","spokenPhrase":"summarize this",
                             "shortcutName":"Summarize","createdAt":12,"enabled":true})");
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(ConductorContextRoutine::fromJson(*lower), routine);
}

TEST(ConductorContextRoutineCoding, DecodingChecksTypesOnlyNeverLimits) {
  const std::string name200 = repeat("\u00E9", 200);
  Json stored = {{"id", "6BA7B810-9DAD-41D1-80B4-00C04FD430C8"}, {"spokenPhrase", ""}, {"shortcutName", name200}};
  auto decoded = ConductorContextRoutine::fromJson(stored);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->shortcutName, name200);
  // Usable or not is the catalog's decision.
  EXPECT_TRUE(ConductorActionCatalog::validatedContextRoutines({&*decoded, 1}, "").empty());
}

TEST(ConductorContextRoutineCoding, RefusesMissingKeysWrongTypesAndBadUuids) {
  const std::vector<std::pair<std::string, Kind>> cases = {
      {R"({"spokenPhrase":"a","shortcutName":"b"})", Kind::keyNotFound},
      {R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","shortcutName":"b"})", Kind::keyNotFound},
      {R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","spokenPhrase":"a"})", Kind::keyNotFound},
      {R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","spokenPhrase":1,"shortcutName":"b"})", Kind::typeMismatch},
      {R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","spokenPhrase":"a","shortcutName":null})", Kind::typeMismatch},
      {R"({"id":7,"spokenPhrase":"a","shortcutName":"b"})", Kind::typeMismatch},
      {R"({"id":"6BA7B810-9DAD-41D1-80B4","spokenPhrase":"a","shortcutName":"b"})", Kind::dataCorrupted},
      {R"({"id":"{6BA7B810-9DAD-41D1-80B4-00C04FD430C8}","spokenPhrase":"a","shortcutName":"b"})", Kind::dataCorrupted},
      {R"(["6BA7B810-9DAD-41D1-80B4-00C04FD430C8","a","b"])", Kind::typeMismatch},
  };
  for (const auto& [text, kind] : cases) {
    auto json = parseJson(text);
    ASSERT_TRUE(json.has_value()) << text;
    auto decoded = ConductorContextRoutine::fromJson(*json);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error().kind, kind) << text;
  }
}

TEST(ConductorRoutineRecords, NamesAndPhrasesCompareAsUnicodeText) {
  auto id = catalog_testing::uuidNumber(1);
  EXPECT_EQ((ConductorContextRoutine{id, "caf\u00E9", "Caf\u00E9"}),
            (ConductorContextRoutine{id, "cafe\u0301", "Cafe\u0301"}));
  EXPECT_NE((ConductorContextRoutine{id, "fix", "Fix"}), (ConductorContextRoutine{id, "fix", "fix"}));
  EXPECT_NE((ConductorContextRoutine{id, "fix", "Fix"}),
            (ConductorContextRoutine{catalog_testing::uuidNumber(2), "fix", "Fix"}));
  EXPECT_EQ((ConductorShortcutRoutine{"Caf\u00E9", {"go"}}), (ConductorShortcutRoutine{"Cafe\u0301", {"go"}}));
  EXPECT_NE((ConductorShortcutRoutine{"Daily", {"go"}}), (ConductorShortcutRoutine{"Daily", {"go", "run"}}));
}

TEST(ConductorRoutineInputMode, RawValuesAreTheIdentifiers) {
  ASSERT_EQ(ConductorRoutineInputModes::allCases.size(), 2u);
  EXPECT_EQ(rawValue(ConductorRoutineInputModes::allCases[0]), "none");
  EXPECT_EQ(rawValue(ConductorRoutineInputModes::allCases[1]), "selectedText");
  for (auto mode : ConductorRoutineInputModes::allCases)
    EXPECT_EQ(conductorRoutineInputModeFromRaw(rawValue(mode)), mode);
  EXPECT_EQ(conductorRoutineInputModeFromRaw("SelectedText"), std::nullopt);
  EXPECT_EQ(conductorRoutineInputModeFromRaw(""), std::nullopt);
}

}  // namespace
}  // namespace kiv
