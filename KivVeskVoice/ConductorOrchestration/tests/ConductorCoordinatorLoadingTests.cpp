// The routine settings as the coordinator loads them: defaults of an empty store, the one-time
// migration of the legacy text, the limits on stored data, and routines dropped by validation.
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "common/CanonicalJson.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace coordinator_testing;
using C = ConductorCoordinator;

std::string repeatText(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::string routineRecord(unsigned n, std::string phrase, std::string name) {
  char id[37];
  std::snprintf(id, sizeof id, "6BA7B810-9DAD-41D1-80B4-%012X", n);
  return canonicalJson(Json::object({{"id", id}, {"spokenPhrase", phrase}, {"shortcutName", name}}));
}

std::string routineArray(const std::vector<std::string>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
  return out + "]";
}

std::optional<std::string> storedText(const PreferencesStore& store, std::string_view key) {
  auto data = store.dataValue(key);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

class CoordinatorLoadingTest : public CoordinatorTest {};

TEST_F(CoordinatorLoadingTest, EmptyStoreGivesTheDefaultsAndStoresTheEmptyText) {
  int storeChanges = 0;
  auto watch = defaults.changed.connect([&](const std::string&) { ++storeChanges; });
  make();
  EXPECT_TRUE(c().immediateActionsEnabled());
  EXPECT_EQ(c().shortcutNamesText(), "");
  EXPECT_TRUE(c().contextRoutines().empty());
  EXPECT_EQ(defaults.stringValue(C::voiceRoutinesKey), "");
  EXPECT_FALSE(defaults.contains(C::contextRoutinesKey));
  EXPECT_FALSE(defaults.contains(C::immediateActionsKey));
  EXPECT_FALSE(defaults.contains(C::legacyShortcutNamesKey));
  // The text set and the legacy key removed: nothing more.
  EXPECT_EQ(storeChanges, 2);
  // Loading publishes nothing and leaves the planning state at rest.
  EXPECT_FALSE(c().isPlanning());
  EXPECT_EQ(c().detailMessage(), "");
  EXPECT_FALSE(c().hasPendingPlan());
}

TEST_F(CoordinatorLoadingTest, StoredValuesAreReadAsTheyAre) {
  defaults.set(C::immediateActionsKey, false);
  defaults.set(C::voiceRoutinesKey, "lights on => Home Lights");
  defaults.set(C::legacyShortcutNamesKey, "Old Name");
  defaults.set(C::contextRoutinesKey, bytes(routineArray({routineRecord(1, "summarize this", "Summarize")})));
  make();
  EXPECT_FALSE(c().immediateActionsEnabled());
  EXPECT_EQ(c().shortcutNamesText(), "lights on => Home Lights");
  ASSERT_EQ(c().contextRoutines().size(), 1u);
  EXPECT_EQ(c().contextRoutines()[0].spokenPhrase, "summarize this");
  // The legacy key is only looked at while the new one holds nothing.
  EXPECT_EQ(defaults.stringValue(C::legacyShortcutNamesKey), "Old Name");
}

TEST_F(CoordinatorLoadingTest, LegacyTextMigratesOnceAndTheOldKeyGoes) {
  defaults.set(C::legacyShortcutNamesKey, "Morning\nreading => Read Aloud");
  make();
  EXPECT_EQ(c().shortcutNamesText(), "shortcut: Morning\nreading => Read Aloud");
  EXPECT_EQ(defaults.stringValue(C::voiceRoutinesKey), "shortcut: Morning\nreading => Read Aloud");
  EXPECT_FALSE(defaults.contains(C::legacyShortcutNamesKey));
}

TEST_F(CoordinatorLoadingTest, LegacyLinesAreMarkedUnlessTheyAlreadyFollowTheGrammar) {
  struct Row {
    std::string legacy;
    std::string migrated;
  };
  for (const auto& row : std::vector<Row>{
           {"", ""},
           {"  Morning  ", "shortcut: Morning"},
           {"Shortcut: Evening", "Shortcut: Evening"},
           {"SHORTCUT:Loud", "SHORTCUT:Loud"},
           {"go => Go", "go => Go"},
           {"a=>b", "a=>b"},
           {"One\r\nTwo\rThree\u2028Four\u0085Five\u2029Six\x0b" "Seven\x0c" "Eight",
            "shortcut: One\nshortcut: Two\nshortcut: Three\nshortcut: Four\nshortcut: Five\nshortcut: Six\n"
            "shortcut: Seven\nshortcut: Eight"},
           {"\n\nOne\n\n", "shortcut: One"},
           {"One\n \t \nTwo", "shortcut: One\nshortcut: \nshortcut: Two"},  // white space alone
           {"shortcuts are nice", "shortcut: shortcuts are nice"},
       }) {
    SCOPED_TRACE(row.legacy);
    InMemoryPreferencesStore store;
    store.set(C::legacyShortcutNamesKey, row.legacy);
    ConductorCoordinator coordinator(main, store, planner, executor, reader, calendar, fixedNow);
    EXPECT_EQ(coordinator.shortcutNamesText(), row.migrated);
    EXPECT_EQ(store.stringValue(C::voiceRoutinesKey), row.migrated);
  }
}

TEST_F(CoordinatorLoadingTest, VoiceRoutineTextOverTheLimitLoadsAsEmpty) {
  for (const auto& [text, loaded] : std::vector<std::pair<std::string, bool>>{
           {repeatText("あ", 4096), true}, {repeatText("あ", 4097), false}, {repeatText("a", 4097), false}}) {
    SCOPED_TRACE(text.size());
    InMemoryPreferencesStore store;
    store.set(C::voiceRoutinesKey, text);
    ConductorCoordinator coordinator(main, store, planner, executor, reader, calendar, fixedNow);
    EXPECT_EQ(coordinator.shortcutNamesText(), loaded ? text : "");
    // The stored text stays as it was: only a migration writes at start.
    EXPECT_EQ(store.stringValue(C::voiceRoutinesKey), text);
  }
}

TEST_F(CoordinatorLoadingTest, ContextRoutineDataOverTheLimitLoadsAsNone) {
  const std::string array = routineArray({routineRecord(1, "summarize this", "Summarize")});
  // White space after the array is still JSON: the same record at exactly the limit, then one byte over.
  for (const auto& [size, loaded] : std::vector<std::pair<std::size_t, bool>>{{65536, true}, {65537, false}}) {
    SCOPED_TRACE(size);
    InMemoryPreferencesStore store;
    const std::string data = array + std::string(size - array.size(), ' ');
    store.set(C::contextRoutinesKey, bytes(data));
    ConductorCoordinator coordinator(main, store, planner, executor, reader, calendar, fixedNow);
    EXPECT_EQ(coordinator.contextRoutines().size(), loaded ? 1u : 0u);
    // Unreadable data is left alone, not overwritten.
    EXPECT_EQ(storedText(store, C::contextRoutinesKey), data);
  }
}

TEST_F(CoordinatorLoadingTest, UndecodableContextRoutineDataLoadsAsNone) {
  for (const std::string& data : {
           std::string("not json"),
           std::string(R"({"id":"6BA7B810-9DAD-41D1-80B4-000000000001"})"),
           routineArray({routineRecord(1, "summarize this", "Summarize"), R"({"id":"not a uuid","spokenPhrase":"x","shortcutName":"y"})"}),
           routineArray({routineRecord(1, "summarize this", "Summarize"), R"({"spokenPhrase":"x","shortcutName":"y"})"}),
           routineArray({R"({"id":"6BA7B810-9DAD-41D1-80B4-000000000002","spokenPhrase":7,"shortcutName":"y"})"}),
       }) {
    SCOPED_TRACE(data);
    InMemoryPreferencesStore store;
    store.set(C::contextRoutinesKey, bytes(data));
    ConductorCoordinator coordinator(main, store, planner, executor, reader, calendar, fixedNow);
    EXPECT_TRUE(coordinator.contextRoutines().empty());
  }
}

TEST_F(CoordinatorLoadingTest, RoutinesDroppedByValidationAreStoredAgainWithoutThem) {
  const std::string kept1 = routineRecord(1, "summarize this", "Summarize");
  const std::string kept2 = routineRecord(3, "translate this", "Translate");
  defaults.set(C::contextRoutinesKey,
               bytes(routineArray({kept1, routineRecord(2, "", "Empty Phrase"), kept2,
                                   routineRecord(4, "lights on", "Clash")})));
  // A Voice Routine already speaks "lights on": the Context Routine clashes with it.
  defaults.set(C::voiceRoutinesKey, "lights on => Home Lights");
  make();
  ASSERT_EQ(c().contextRoutines().size(), 2u);
  EXPECT_EQ(c().contextRoutines()[0].shortcutName, "Summarize");
  EXPECT_EQ(c().contextRoutines()[1].shortcutName, "Translate");
  EXPECT_EQ(storedText(defaults, C::contextRoutinesKey), routineArray({kept1, kept2}));
}

TEST_F(CoordinatorLoadingTest, OnlyTheFirst32StoredRoutinesAreRead) {
  std::vector<std::string> records;
  for (unsigned i = 0; i < 40; ++i)
    records.push_back(routineRecord(i + 1, "context phrase " + std::to_string(i), "Context " + std::to_string(i)));
  const std::string data = routineArray(records);
  defaults.set(C::contextRoutinesKey, bytes(data));
  make();
  ASSERT_EQ(c().contextRoutines().size(), 32u);
  EXPECT_EQ(c().contextRoutines().back().shortcutName, "Context 31");
  // Validation kept all 32 that were read, so nothing is written back.
  EXPECT_EQ(storedText(defaults, C::contextRoutinesKey), data);
}

}  // namespace
}  // namespace kiv
