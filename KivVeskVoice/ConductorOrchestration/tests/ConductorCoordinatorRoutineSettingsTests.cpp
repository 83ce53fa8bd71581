// The routine settings after construction: the guarded changes of the immediate-actions switch
// and the routine text, the Context Routine list, the listing and counts, registration with its
// nine answers, and removal. Every change must store at once and reset the Conductor; a refused
// one must store nothing and leave the plans alone.
#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "common/CanonicalJson.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace coordinator_testing;
using Probe = ConductorCoordinatorProbe;
using Property = ConductorCoordinator::Property;
using R = ConductorRoutineRegistrationResult;
using Mode = ConductorRoutineInputMode;
using C = ConductorCoordinator;

// A transcript that every deterministic stage misses, so planning waits for the planner.
constexpr std::string_view unmatchedTranscript = "please make me a sandwich";

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

ConductorContextRoutine contextRoutine(std::string phrase, std::string name) {
  return {Uuid::random(), std::move(phrase), std::move(name)};
}

// `count` Voice Routines, one line each.
std::string voiceRoutines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += (i ? "\n" : "") + std::string("routine ") + std::to_string(i) + " => Shortcut " + std::to_string(i);
  return text;
}

std::optional<std::string> storedContextRoutines(const PreferencesStore& store) {
  auto data = store.dataValue(C::contextRoutinesKey);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

std::string encoded(const std::vector<ConductorContextRoutine>& routines) {
  Json array = Json::array();
  for (const auto& routine : routines) array.push_back(routine.toJson());
  return canonicalJson(array);
}

enum class Held { nothing, pendingPlan, preparedPlan, planning, executing };

class RoutineSettingsTest : public CoordinatorTest {
 protected:
  std::vector<std::string> writes;  // keys written to the store since `watch()`
  std::vector<Property> published;  // emissions since `watch()`
  Connection storeWatch;
  Connection coordinatorWatch;

  // Each row of a table starts from no coordinator and an empty store.
  void startAfresh() {
    coordinator.reset();
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) defaults.remove(key);
  }

  // Starts recording; what the set-up wrote before is not counted.
  void watch() {
    writes.clear();
    published.clear();
    storeWatch = defaults.changed.connect([this](const std::string& key) { writes.push_back(key); });
    coordinatorWatch = c().changed.connect([this](Property p) { published.push_back(p); });
  }

  // Puts the coordinator in one of its states; immediate actions stay on.
  void hold(Held state) {
    switch (state) {
      case Held::nothing: break;
      case Held::pendingPlan:
        // An application plan goes to review only while immediate actions are off.
        Probe::setImmediateActionsEnabled(c(), false);
        ASSERT_TRUE(planThroughPlanner("open safari")->hasValue());
        Probe::setImmediateActionsEnabled(c(), true);
        ASSERT_TRUE(c().hasPendingPlan());
        break;
      case Held::preparedPlan:
        ASSERT_TRUE(planThroughPlanner("open safari")->hasValue());
        ASSERT_TRUE(Probe::preparedDirectPlan(c()).has_value());
        break;
      case Held::planning:
        ASSERT_FALSE(plan(std::string(unmatchedTranscript)).has_value());
        ASSERT_TRUE(c().isPlanning());
        break;
      case Held::executing: Probe::setIsExecuting(c(), true); break;
    }
  }

  // Everything planned or shown from the old settings is gone; the status line stays.
  void expectReset(std::uint64_t epochBefore, int clearsBefore, std::string_view detail) {
    EXPECT_EQ(Probe::planningEpoch(c()), epochBefore + 1);
    EXPECT_FALSE(c().isPlanning());
    EXPECT_FALSE(c().hasPendingPlan());
    EXPECT_FALSE(Probe::gateHolds(c()));
    EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
    EXPECT_FALSE(c().latestReceipt().has_value());
    EXPECT_FALSE(c().latestQueryResult().has_value());
    EXPECT_FALSE(Probe::capturedContextError(c()).has_value());
    EXPECT_EQ(reader.clears, clearsBefore + 1);
    EXPECT_EQ(c().detailMessage(), detail);
  }
};

// ---- Immediate actions -------------------------------------------------------------------------

TEST_F(RoutineSettingsTest, ImmediateActionsChangeIsGuardedAndKeepsAPlanUnderReview) {
  struct Row {
    std::string name;
    Held state;
    bool value;
    bool stored;  // false was stored, the switch is off and a prepared plan is gone
  };
  for (const auto& row : std::vector<Row>{
           {"idle with a prepared plan", Held::preparedPlan, false, true},
           {"idle with a plan under review", Held::pendingPlan, false, true},
           {"planning", Held::planning, false, false},
           {"executing", Held::executing, false, false},
           {"the same value", Held::preparedPlan, true, false},
       }) {
    SCOPED_TRACE(row.name);
    startAfresh();
    make();
    hold(row.state);
    const auto pending = c().pendingPlan();
    const auto prepared = Probe::preparedDirectPlan(c());
    const auto epoch = Probe::planningEpoch(c());
    watch();

    c().setImmediateActionsEnabled(row.value);

    EXPECT_EQ(c().immediateActionsEnabled(), row.stored ? false : true);
    EXPECT_EQ(writes, row.stored ? std::vector<std::string>{std::string(C::immediateActionsKey)}
                                 : std::vector<std::string>{});
    if (row.stored) {
      EXPECT_FALSE(defaults.boolValue(C::immediateActionsKey));
    }
    // A refused change is published twice: the new value, then the old one it snapped back to.
    const bool refused = !row.stored && row.value != true;
    EXPECT_EQ(published, std::vector<Property>(refused ? 2 : 1, Property::immediateActionsEnabled));
    EXPECT_EQ(Probe::preparedDirectPlan(c()), row.stored ? std::nullopt : prepared);
    EXPECT_EQ(c().pendingPlan(), pending);
    EXPECT_EQ(c().isPlanning(), row.state == Held::planning);
    EXPECT_EQ(Probe::planningEpoch(c()), epoch);
  }
}

TEST_F(RoutineSettingsTest, SwitchingBackOnIsStoredToo) {
  defaults.set(C::immediateActionsKey, false);
  make();
  watch();
  c().setImmediateActionsEnabled(true);
  EXPECT_TRUE(c().immediateActionsEnabled());
  EXPECT_EQ(defaults.object(C::immediateActionsKey), PreferenceValue(true));
}

// ---- Routine text ------------------------------------------------------------------------------

TEST_F(RoutineSettingsTest, RefusedRoutineTextSnapsBackAndKeepsThePlans) {
  struct Row {
    std::string name;
    Held state;
    std::string text;
  };
  for (const auto& row : std::vector<Row>{
           {"4097 scalars", Held::pendingPlan, repeat("あ", 4097)},
           {"4097 scalars while planning", Held::planning, repeat("a", 4097)},
           {"a usable text while executing", Held::executing, "lights on => Lamp"},
       }) {
    SCOPED_TRACE(row.name);
    startAfresh();
    defaults.set(C::voiceRoutinesKey, "old => Old");
    make();
    hold(row.state);
    const auto pending = c().pendingPlan();
    const auto epoch = Probe::planningEpoch(c());
    watch();

    c().setShortcutNamesText(row.text);

    EXPECT_EQ(c().shortcutNamesText(), "old => Old");
    EXPECT_EQ(published, std::vector<Property>(2, Property::shortcutNamesText));
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(c().pendingPlan(), pending);
    EXPECT_EQ(c().isPlanning(), row.state == Held::planning);
    EXPECT_EQ(Probe::planningEpoch(c()), epoch);
  }
}

TEST_F(RoutineSettingsTest, NewRoutineTextIsStoredAndResetsTheConductor) {
  defaults.set(C::contextRoutinesKey, bytes(encoded({contextRoutine("summarize this", "Summarize")})));
  make();
  hold(Held::pendingPlan);
  Probe::setLatestReceipt(c(), ConductorActionReceipt(Uuid::random(), *c().pendingPlan(), "Intent Lock",
                                                      ConductorActionOutcome::cancelled, fixedNow()));
  Probe::setLatestQueryResult(c(), {ConductorQueryOutput(testing_support::weather()), fixedNow(), std::nullopt});
  reader.captureResult = std::unexpected(ConductorSelectedTextContextError::NoSelection{});
  c().capturePotentialContextTarget();
  ASSERT_TRUE(Probe::capturedContextError(c()).has_value());
  const std::string detail = c().detailMessage();
  const auto epoch = Probe::planningEpoch(c());
  const int clears = reader.clears;
  watch();

  const std::string text = repeat("あ", 4096);  // the limit itself is allowed
  c().setShortcutNamesText(text);

  EXPECT_EQ(c().shortcutNamesText(), text);
  EXPECT_EQ(defaults.stringValue(C::voiceRoutinesKey), text);
  EXPECT_EQ(writes, std::vector<std::string>{std::string(C::voiceRoutinesKey)});
  expectReset(epoch, clears, detail);
  EXPECT_EQ(published.front(), Property::shortcutNamesText);

  // The same text again: nothing more.
  const std::size_t before = writes.size();
  c().setShortcutNamesText(text);
  EXPECT_EQ(writes.size(), before);
  EXPECT_EQ(Probe::planningEpoch(c()), epoch + 1);
}

TEST_F(RoutineSettingsTest, EqualRoutineTextKeepsAPlanUnderReview) {
  defaults.set(C::voiceRoutinesKey, "caf\u00e9 => Cafe");
  make();
  hold(Held::pendingPlan);
  watch();
  c().setShortcutNamesText("cafe\u0301 => Cafe");  // the same text in another canonical form
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(c().hasPendingPlan());
}

TEST_F(RoutineSettingsTest, PlanningRunWaitingDuringARoutineChangeEndsAsCancelled) {
  make();
  auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
  c().preparePlan("open safari", "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
  main.runUntilIdle();
  ASSERT_EQ(planner.calls.size(), 1u);

  c().setShortcutNamesText("lights on => Lamp");
  EXPECT_FALSE(c().isPlanning());

  planner.answerWithAliasPlanner(0);
  main.runUntilIdle();
  ASSERT_TRUE(out->has_value());
  EXPECT_TRUE((*out)->isCancelled()) << describe(*out);
  EXPECT_FALSE(c().isPlanning());
  EXPECT_FALSE(c().hasPendingPlan());
  EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
}

// ---- Context Routine list ------------------------------------------------------------------------

TEST_F(RoutineSettingsTest, ReplacingContextRoutinesStoresANewListAsGivenAndResets) {
  const auto summarize = contextRoutine("summarize this", "Summarize");
  defaults.set(C::contextRoutinesKey, bytes(encoded({summarize})));
  make();
  hold(Held::pendingPlan);
  const auto epoch = Probe::planningEpoch(c());
  const int clears = reader.clears;
  const std::string detail = c().detailMessage();
  watch();

  // Not checked here: a phrase a built-in action already answers to is stored all the same.
  const std::vector list{summarize, contextRoutine("open safari", "Clash")};
  c().replaceContextRoutines(list);

  EXPECT_EQ(c().contextRoutines(), list);
  EXPECT_EQ(storedContextRoutines(defaults), encoded(list));
  EXPECT_EQ(writes, std::vector<std::string>{std::string(C::contextRoutinesKey)});
  EXPECT_EQ(published.front(), Property::contextRoutines);
  expectReset(epoch, clears, detail);
}

TEST_F(RoutineSettingsTest, ContextRoutinesThatCannotBeStoredChangeNothing) {
  const auto summarize = contextRoutine("summarize this", "Summarize");
  const std::string storedBefore = encoded({summarize});
  // One record of exactly 65536 bytes, and one of a byte more.
  auto sized = [&](std::size_t bytes) {
    auto routine = contextRoutine("long", "");
    routine.shortcutName = std::string(bytes - encoded({routine}).size(), 'x');
    return routine;
  };
  ASSERT_EQ(encoded({sized(65537)}).size(), 65537u);
  struct Row {
    std::string name;
    std::vector<ConductorContextRoutine> list;
  };
  for (const auto& row : std::vector<Row>{
           {"an equal list", {{summarize.id, "summarize this", "Summarize"}}},
           {"a list over 65536 bytes", {sized(65537)}},
           {"a list that is not UTF-8", {contextRoutine("caf\xe9", "Cafe")}},
       }) {
    SCOPED_TRACE(row.name);
    startAfresh();
    defaults.set(C::contextRoutinesKey, bytes(storedBefore));
    make();
    hold(Held::pendingPlan);
    watch();
    c().replaceContextRoutines(row.list);
    EXPECT_EQ(c().contextRoutines(), std::vector{summarize});
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(c().hasPendingPlan());
  }
  // Exactly the limit is stored.
  c().replaceContextRoutines({sized(65536)});
  EXPECT_EQ(storedContextRoutines(defaults)->size(), 65536u);
}

// ---- Listing and counting ----------------------------------------------------------------------

TEST_F(RoutineSettingsTest, ListingLeavesOutRoutinesWithoutActionsAndCountsEveryContextRoutine) {
  make();
  // "???" names a Shortcut nothing can be said for, so it has no action.
  c().setShortcutNamesText("lights on => Lamp\nshortcut: ???\nnot => a => line\ngood night => Night");
  const std::vector list{contextRoutine("summarize this", "Summarize"),
                         contextRoutine("open safari", "Clash with a built-in action"),
                         contextRoutine("lights on", "Clash with a Voice Routine")};
  c().replaceContextRoutines(list);

  const auto active = c().activeVoiceRoutines();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0], (ConductorShortcutRoutine{"Lamp", {"lights on"}}));
  EXPECT_EQ(active[1], (ConductorShortcutRoutine{"Night", {"good night"}}));
  // Three Voice Routines ("???" counts) and all three Context Routines.
  EXPECT_EQ(c().voiceRoutineCount(), 6u);
  // The faulty line, the routine without an action, and the two Context Routines dropped.
  EXPECT_EQ(c().voiceRoutineIssueCount(), 4u);

  c().setShortcutNamesText("");
  c().replaceContextRoutines({});
  EXPECT_TRUE(c().activeVoiceRoutines().empty());
  EXPECT_EQ(c().voiceRoutineCount(), 0u);
  EXPECT_EQ(c().voiceRoutineIssueCount(), 0u);
}

// ---- Registration ------------------------------------------------------------------------------

struct RegistrationRow {
  std::string name;
  std::string text;                           // the routine text before
  std::vector<ConductorContextRoutine> list;  // the Context Routines before, stored as given
  std::string phrase;
  std::string shortcut;
  Mode mode;
  R expected;
};

class RegistrationTest : public RoutineSettingsTest {
 protected:
  void check(const RegistrationRow& row) {
    SCOPED_TRACE(row.name);
    startAfresh();
    make();
    c().setShortcutNamesText(row.text);
    c().replaceContextRoutines(row.list);
    ASSERT_EQ(c().shortcutNamesText(), row.text);
    ASSERT_EQ(c().contextRoutines(), row.list);
    watch();

    EXPECT_EQ(c().registerVoiceRoutine(row.phrase, row.shortcut, row.mode), row.expected);

    if (row.expected != R::added) {
      EXPECT_TRUE(writes.empty());
      EXPECT_TRUE(published.empty());
      EXPECT_EQ(c().shortcutNamesText(), row.text);
      EXPECT_EQ(c().contextRoutines(), row.list);
    }
  }
};

const ConductorContextRoutine summarizeRoutine = {*Uuid::parse("6BA7B810-9DAD-41D1-80B4-00C04FD430C8"),
                                                  "summarize this", "Summarize"};

TEST_F(RegistrationTest, PhrasesAlreadySpokenForDecideFirst) {
  const std::string lamp = "Lights on => Home Lights";
  for (const auto& row : std::vector<RegistrationRow>{
           {"the same routine", lamp, {}, "lights ON", "Home Lights", Mode::none, R::alreadyRegistered},
           {"the same Shortcut in another canonical form", "caf\u00e9 => Caf\u00e9", {}, "cafe", "Cafe\u0301",
            Mode::none, R::alreadyRegistered},
           {"another Shortcut", lamp, {}, "Lights on", "Porch Lights", Mode::none, R::phraseUsedByAnotherRoutine},
           {"the name differs in case", lamp, {}, "Lights on", "home lights", Mode::none,
            R::phraseUsedByAnotherRoutine},
           {"a Voice Routine's phrase as a Context Routine", lamp, {}, "Lights on", "Home Lights",
            Mode::selectedText, R::phraseUsedByAnotherRoutine},
           {"a generated alias of a Voice Routine", lamp, {}, "run shortcut home lights", "Other", Mode::none,
            R::phraseUsedByAnotherRoutine},
           {"the same Context Routine", "", {summarizeRoutine}, "Summarize this", "Summarize", Mode::selectedText,
            R::alreadyRegistered},
           {"a Context Routine's phrase as a Voice Routine", "", {summarizeRoutine}, "summarize this", "Summarize",
            Mode::none, R::phraseUsedByAnotherRoutine},
           {"a built-in alias", "", {}, "Open Safari", "Browser", Mode::none, R::phraseUsedByBuiltInAction},
           {"a built-in alias as a Context Routine", "", {}, "open safari", "Browser", Mode::selectedText,
            R::phraseUsedByBuiltInAction},
       })
    check(row);
}

TEST_F(RegistrationTest, TextThatCannotFormOneRoutineLineIsInvalid) {
  for (const auto& row : std::vector<RegistrationRow>{
           {"an arrow in the phrase", "", {}, "on => off", "Lamp", Mode::none, R::invalidInput},
           {"an arrow in the name", "", {}, "lights on", "Lamp => Porch", Mode::selectedText, R::invalidInput},
           {"a line feed", "", {}, "lights\non", "Lamp", Mode::none, R::invalidInput},
           {"a line separator in the name", "", {}, "lights on", "Home\u2028Lamp", Mode::none, R::invalidInput},
           {"a carriage return", "", {}, "lights\ron", "Lamp", Mode::selectedText, R::invalidInput},
           {"65 scalars", "", {}, repeat("あ", 65), "Lamp", Mode::none, R::invalidInput},
           {"a name of 129 scalars", "", {}, "lights on", repeat("é", 129), Mode::none, R::invalidInput},
           {"only white space", "", {}, " \t\u3000", "Lamp", Mode::none, R::invalidInput},
           {"an empty name", "", {}, "lights on", "\n ", Mode::selectedText, R::invalidInput},
           {"only punctuation", "", {}, "?!…", "Lamp", Mode::none, R::invalidInput},
           // The line would read as a Shortcut name only.
           {"a phrase that reads as a name line", "", {}, "shortcut: lamp", "Lamp", Mode::none, R::invalidInput},
       })
    check(row);
}

TEST_F(RegistrationTest, NewVoiceRoutineLineIsAppendedTrimmedAndStored) {
  struct Row {
    std::string text;
    std::string phrase;
    std::string shortcut;
    std::string stored;
  };
  for (const auto& row : std::vector<Row>{
           {"", " Lights on ", "Home Lights", "Lights on => Home Lights"},
           {"Lights on => Home Lights", "\tbright\n", " Home Lights\u3000",
            "Lights on => Home Lights\nbright => Home Lights"},
           {"", repeat("あ", 64), repeat("é", 128), repeat("あ", 64) + " => " + repeat("é", 128)},
           // Faulty lines stay as they are; the new line follows them.
           {"not => a => line", "dim", "Lamp", "not => a => line\ndim => Lamp"},
       }) {
    SCOPED_TRACE(row.stored);
    startAfresh();
    make();
    c().setShortcutNamesText(row.text);
    hold(Held::preparedPlan);
    const auto epoch = Probe::planningEpoch(c());
    watch();
    EXPECT_EQ(c().registerVoiceRoutine(row.phrase, row.shortcut, Mode::none), R::added);
    EXPECT_EQ(c().shortcutNamesText(), row.stored);
    EXPECT_EQ(defaults.stringValue(C::voiceRoutinesKey), row.stored);
    EXPECT_EQ(writes, std::vector<std::string>{std::string(C::voiceRoutinesKey)});
    EXPECT_EQ(Probe::planningEpoch(c()), epoch + 1);
    EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
  }
}

TEST_F(RegistrationTest, NewContextRoutineIsAppendedTrimmedAndStored) {
  make();
  c().replaceContextRoutines({summarizeRoutine});
  watch();
  EXPECT_EQ(c().registerVoiceRoutine("  translate this ", "\tTranslate ", Mode::selectedText), R::added);
  ASSERT_EQ(c().contextRoutines().size(), 2u);
  const auto& added = c().contextRoutines()[1];
  EXPECT_EQ(added.spokenPhrase, "translate this");
  EXPECT_EQ(added.shortcutName, "Translate");
  EXPECT_NE(added.id, summarizeRoutine.id);
  EXPECT_EQ(storedContextRoutines(defaults), encoded(c().contextRoutines()));
  EXPECT_EQ(writes, std::vector<std::string>{std::string(C::contextRoutinesKey)});
  EXPECT_EQ(c().shortcutNamesText(), "");
}

TEST_F(RegistrationTest, LimitsOfPhrasesRoutinesAndStorage) {
  const std::string fourPhrases = "one => Lamp\ntwo => Lamp\nthree => Lamp\nfour => Lamp";
  const std::string thirtyTwo = voiceRoutines(32);
  const std::string thirtyOne = voiceRoutines(31);
  // A faulty line that leaves no room for another line.
  const std::string nearlyFull = repeat("x", 4090);
  auto large = contextRoutine("large", "");
  large.shortcutName = std::string(65400, 'x');  // stored alone, but no room for one more
  for (const auto& row : std::vector<RegistrationRow>{
           {"a fifth phrase", fourPhrases, {}, "five", "Lamp", Mode::none, R::tooManyPhrasesForShortcut},
           {"a fifth phrase as a Context Routine", fourPhrases, {}, "five", "Lamp", Mode::selectedText, R::added},
           {"a new Shortcut beside 32", thirtyTwo, {}, "new one", "New", Mode::none, R::routineLimitReached},
           {"a Context Routine beside 32", thirtyTwo, {}, "new one", "New", Mode::selectedText,
            R::routineLimitReached},
           {"Voice and Context Routines count together", thirtyOne, {summarizeRoutine}, "new one", "New", Mode::none,
            R::routineLimitReached},
           {"a further phrase for a Shortcut of the 32", thirtyTwo, {}, "another", "Shortcut 7", Mode::none,
            R::added},
           {"a text over 4096 scalars", nearlyFull, {}, "lights on", "Lamp", Mode::none, R::storageFull},
           {"routines over 65536 bytes", "", {large}, "lights on", "Lamp", Mode::selectedText, R::storageFull},
           {"a text over the limit does not stop a Context Routine", nearlyFull, {}, "lights on", "Lamp",
            Mode::selectedText, R::added},
       })
    check(row);
}

TEST_F(RegistrationTest, SpokenFormsThatClashWithAnotherActionConflict) {
  for (const auto& row : std::vector<RegistrationRow>{
           // "run shortcut Porch" is already a phrase of Lamp: Porch's own alias would clash.
           {"a generated alias", "run shortcut Porch => Lamp", {}, "porch on", "Porch", Mode::none,
            R::shortcutNameConflict},
           {"a generated alias of a further phrase's Shortcut", "run Porch shortcut => Lamp\nporch on => Porch", {},
            "porch light", "Porch", Mode::none, R::shortcutNameConflict},
           // A Shortcut name with a format character never becomes an action.
           {"a Context Routine that would not become an action", "", {}, "lights on", "Home\u200bLights",
            Mode::selectedText, R::shortcutNameConflict},
       })
    check(row);
}

TEST_F(RegistrationTest, RefusedWhileAPlanAwaitsReviewOrRuns) {
  for (const Held state : {Held::pendingPlan, Held::executing}) {
    SCOPED_TRACE(static_cast<int>(state));
    startAfresh();
    make();
    hold(state);
    watch();
    for (const Mode mode : {Mode::none, Mode::selectedText})
      EXPECT_EQ(c().registerVoiceRoutine("lights on", "Lamp", mode), R::invalidInput);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(published.empty());
  }
  // Planning or a prepared plan do not stop it; the change supersedes them.
  for (const Held state : {Held::planning, Held::preparedPlan}) {
    SCOPED_TRACE(static_cast<int>(state));
    startAfresh();
    make();
    hold(state);
    EXPECT_EQ(c().registerVoiceRoutine("lights on", "Lamp", Mode::none), R::added);
    EXPECT_FALSE(c().isPlanning());
    EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
  }
}

// ---- Removal -----------------------------------------------------------------------------------

TEST_F(RoutineSettingsTest, RemovingAVoiceRoutineDropsEveryLineOfItsShortcut) {
  struct Row {
    std::string text;
    std::string shortcut;
    std::optional<std::string> after;  // none: refused, nothing stored
  };
  for (const auto& row : std::vector<Row>{
           {"a => A\nshortcut: B\nb => B\nc => C", "B", "a => A\nc => C"},
           {"a => A\r\n\r\nnot => a => line\nc => C", "A", "not => a => line\nc => C"},
           {"a => A\nb => B", "C", std::nullopt},
           // Only blank lines and line ends would change: nothing was removed.
           {"a => A\r\n\r\nb => B\n", "C", std::nullopt},
           {"a => A", "a", std::nullopt},
           {"", "A", std::nullopt},
       }) {
    SCOPED_TRACE(row.text);
    startAfresh();
    make();
    c().setShortcutNamesText(row.text);
    hold(Held::preparedPlan);
    watch();
    EXPECT_EQ(c().removeVoiceRoutine(row.shortcut), row.after.has_value());
    EXPECT_EQ(c().shortcutNamesText(), row.after.value_or(row.text));
    EXPECT_EQ(writes.size(), row.after ? 1u : 0u);
    EXPECT_EQ(Probe::preparedDirectPlan(c()).has_value(), !row.after);
  }
}

TEST_F(RoutineSettingsTest, RemovingAContextRoutineDropsEveryEntryWithItsIdentifier) {
  const auto translate = contextRoutine("translate this", "Translate");
  make();
  c().replaceContextRoutines({summarizeRoutine, translate, summarizeRoutine});
  hold(Held::preparedPlan);
  watch();
  EXPECT_FALSE(c().removeContextRoutine(Uuid::random()));
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(Probe::preparedDirectPlan(c()).has_value());

  EXPECT_TRUE(c().removeContextRoutine(summarizeRoutine.id));
  EXPECT_EQ(c().contextRoutines(), std::vector{translate});
  EXPECT_EQ(storedContextRoutines(defaults), encoded({translate}));
  EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
}

TEST_F(RoutineSettingsTest, RemovalIsRefusedWhileBusy) {
  for (const Held state : {Held::pendingPlan, Held::planning, Held::executing}) {
    SCOPED_TRACE(static_cast<int>(state));
    startAfresh();
    make();
    c().setShortcutNamesText("a => A");
    c().replaceContextRoutines({summarizeRoutine});
    hold(state);
    watch();
    EXPECT_FALSE(c().removeVoiceRoutine("A"));
    EXPECT_FALSE(c().removeContextRoutine(summarizeRoutine.id));
    EXPECT_EQ(c().shortcutNamesText(), "a => A");
    EXPECT_EQ(c().contextRoutines(), std::vector{summarizeRoutine});
    EXPECT_TRUE(writes.empty());
  }
}

}  // namespace
}  // namespace kiv
