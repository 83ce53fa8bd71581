#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CatalogTestSupport.h"
#include "conductorcore/ConductorIntentNormalizer.h"
#include "conductorcore/ConductorIntentPlanner.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace catalog = ConductorActionCatalog;
using namespace catalog_testing;
using K = ConductorActionKind;
using Strings = std::vector<std::string>;

std::vector<ConductorActionDefinition> routineActionsOf(std::string_view text,
                                                        const std::vector<ConductorContextRoutine>& context = {}) {
  return routineActions(catalog::make(text, context));
}

TEST(VoiceRoutineActions, PhrasesThenTheFourteenGeneratedAliases) {
  auto actions = routineActionsOf("good morning => Daily Plan\nplan my day => Daily Plan");
  ASSERT_EQ(actions.size(), 1u);
  const auto& action = actions[0];
  EXPECT_EQ(action.id(), "shortcut.0");
  EXPECT_EQ(action.title(), "Daily Plan");
  EXPECT_EQ(action.target(), "Shortcuts");
  EXPECT_EQ(action.risk(), ConductorActionRisk::high);
  EXPECT_EQ(action.kind(), K{K::RunShortcut{"Daily Plan"}});
  EXPECT_EQ(action.aliases(), (Strings{
                                  "good morning",
                                  "plan my day",
                                  "run shortcut Daily Plan",
                                  "run Daily Plan shortcut",
                                  "ショートカットDaily Planを実行",
                                  "Daily Planのショートカットを実行",
                                  "运行快捷指令Daily Plan",
                                  "执行快捷指令Daily Plan",
                                  "Daily Plan 단축어 실행",
                                  "Daily Plan 단축어를 실행",
                                  "kurzbefehl Daily Plan ausführen",
                                  "führe kurzbefehl Daily Plan aus",
                                  "exécute le raccourci Daily Plan",
                                  "lance le raccourci Daily Plan",
                                  "ejecuta el atajo Daily Plan",
                                  "inicia el atajo Daily Plan",
                              }));
}

TEST(VoiceRoutineActions, APhraseEqualToAGeneratedAliasIsKeptOnceAsWritten) {
  auto actions = routineActionsOf("Run Shortcut, Daily! => Daily");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].aliases().front(), "Run Shortcut, Daily!");
  EXPECT_EQ(actions[0].aliases().size(), 14u);
}

TEST(VoiceRoutineActions, IdentifiersFollowRoutinePositionsWithGaps) {
  // The middle routine's name has no letter or digit: no generated alias, no phrase, no action.
  auto actions = routineActionsOf("First\n\u2605\u2605\u2605\nThird");
  EXPECT_EQ(ids(actions), (Strings{"shortcut.0", "shortcut.2"}));
  EXPECT_EQ(actions[1].title(), "Third");
}

TEST(VoiceRoutineActions, ASymbolNameWithAPhraseIsSpokenByItsPhraseAlone) {
  auto actions = routineActionsOf("lights on => \u2605\u2605");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].aliases(), Strings{"lights on"});
  EXPECT_EQ(actions[0].kind(), K{K::RunShortcut{"\u2605\u2605"}});
}

TEST(VoiceRoutineActions, ABuiltInPhraseStillMakesAnActionAndThePlannerCallsItAmbiguous) {
  auto catalogActions = catalog::make("mute => Quiet Room", {});
  ASSERT_EQ(catalogActions.size(), catalog::builtInActions().size() + 1);
  EXPECT_EQ(catalogActions.back().id(), "shortcut.0");
  auto result = ConductorIntentPlanner::plan("Mute!", catalogActions);
  const auto* ambiguous = std::get_if<ConductorIntentPlannerResult::Ambiguous>(&result.value);
  ASSERT_NE(ambiguous, nullptr);
  EXPECT_EQ(ambiguous->actionIDs, (Strings{"shortcut.0", "system.audio.mute"}));
}

TEST(ActionCatalog, NoRoutinesGiveTheBuiltInActionsAlone) {
  EXPECT_EQ(catalog::make("", {}), catalog::builtInActions());
  EXPECT_EQ(catalog::make("\n \n", {}), catalog::builtInActions());
}

TEST(ContextRoutineActions, OneActionPerUsableRoutine) {
  auto actions = routineActionsOf("", {contextRoutine(1, "summarize this", "Summarize")});
  ASSERT_EQ(actions.size(), 1u);
  const auto& action = actions[0];
  EXPECT_EQ(action.id(), contextID(1));
  EXPECT_EQ(action.title(), "Summarize");
  EXPECT_EQ(action.target(), "Shortcuts \u00B7 Selected text");
  EXPECT_EQ(action.aliases(), Strings{"summarize this"});
  EXPECT_EQ(action.risk(), ConductorActionRisk::high);
  EXPECT_EQ(action.kind(), K{K::RunShortcutWithSelectedText{"Summarize"}});
}

// Each case: the stored Context Routines after one Voice Routine "translate => Translate", and
// which of them become actions (by number) and which are validated.
struct ContextCase {
  std::string name;
  std::vector<ConductorContextRoutine> routines;
  std::vector<unsigned> actions;
  std::vector<unsigned> validated;
};

void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

class ContextRoutineSelection : public ::testing::TestWithParam<ContextCase> {};

TEST_P(ContextRoutineSelection, BuildsAndValidatesTheSameRoutines) {
  const auto& c = GetParam();
  const std::string voice = "translate => Translate";
  auto actions = routineActionsOf(voice, c.routines);
  Strings expectedIDs = {"shortcut.0"};
  for (unsigned n : c.actions) expectedIDs.push_back(contextID(n));
  EXPECT_EQ(ids(actions), expectedIDs);

  auto validated = catalog::validatedContextRoutines(c.routines, voice);
  std::vector<unsigned> validatedNumbers;
  for (const auto& routine : validated) {
    auto it = std::ranges::find_if(c.routines, [&](const auto& r) { return r == routine; });
    ASSERT_NE(it, c.routines.end()) << "validation changed a routine";
    validatedNumbers.push_back(static_cast<unsigned>(routine.id.bytes()[15]));
  }
  EXPECT_EQ(validatedNumbers, c.validated);

  // The settings' one combined reading agrees with the separate functions.
  auto overview = catalog::routineOverview(voice, c.routines);
  EXPECT_EQ(overview.validatedContextRoutines, validated);
  EXPECT_EQ(overview.routineCount, 1 + c.routines.size());
  EXPECT_EQ(overview.issueCount, catalog::shortcutRoutineIssueCount(voice) + c.routines.size() - validated.size());
  ASSERT_EQ(overview.activeVoiceRoutines.size(), 1u);
  EXPECT_EQ(overview.activeVoiceRoutines[0].shortcutName, "Translate");
}

const std::string contextPhrase64 = repeat("\u00E9", 64);
const std::string contextName128 = repeat("\u00E9", 128);

INSTANTIATE_TEST_SUITE_P(
    Routines, ContextRoutineSelection,
    ::testing::Values(
        ContextCase{"usable", {contextRoutine(1, "summarize this", "Summarize")}, {1}, {1}},
        ContextCase{"a built-in spoken form",
                    {contextRoutine(1, "Mute!", "Summarize"), contextRoutine(2, "summarize", "Summarize")},
                    {2},
                    {2}},
        ContextCase{"a Voice Routine phrase", {contextRoutine(1, "TRANSLATE", "Other")}, {}, {}},
        ContextCase{"a generated alias", {contextRoutine(1, "run shortcut translate", "Other")}, {}, {}},
        ContextCase{"the same phrase twice, first wins",
                    {contextRoutine(1, "fix this", "Fix"), contextRoutine(2, "Fix this.", "Repair")},
                    {1},
                    {1}},
        ContextCase{"the same id twice, first wins",
                    {contextRoutine(1, "fix this", "Fix"), contextRoutine(1, "tidy this", "Tidy")},
                    {1},
                    {1}},
        ContextCase{"the same id after an unusable one",
                    {contextRoutine(1, "mute", "Fix"), contextRoutine(1, "tidy this", "Tidy")},
                    {},
                    {}},
        ContextCase{"phrase of 64, name of 128", {contextRoutine(1, contextPhrase64, contextName128)}, {1}, {1}},
        ContextCase{"phrase of 65", {contextRoutine(1, contextPhrase64 + "e", "Fix")}, {}, {}},
        ContextCase{"name of 129", {contextRoutine(1, "fix this", contextName128 + "e")}, {}, {}},
        // Not trimmed before counting: 63 scalars and two spaces are 65.
        ContextCase{"phrase of 63 with spaces around", {contextRoutine(1, " " + repeat("a", 63) + " ", "Fix")}, {}, {}},
        ContextCase{"empty phrase", {contextRoutine(1, "", "Fix")}, {}, {}},
        ContextCase{"empty name", {contextRoutine(1, "fix this", "")}, {}, {}},
        ContextCase{"phrase without letters", {contextRoutine(1, "?!", "Fix")}, {}, {}},
        ContextCase{"tab in the phrase", {contextRoutine(1, "fix\tthis", "Fix")}, {}, {}},
        ContextCase{"direction mark in the name", {contextRoutine(1, "fix this", "Fix\u200F")}, {}, {}},
        ContextCase{"name of spaces only", {contextRoutine(1, "fix this", "   ")}, {}, {}},
        // The action stores the trimmed title, so the routine itself no longer matches it.
        ContextCase{"name with spaces around", {contextRoutine(1, "fix this", " Fix ")}, {1}, {}},
        ContextCase{"phrase with spaces around", {contextRoutine(1, " fix this ", "Fix")}, {1}, {1}}),
    CaseName());

TEST(ContextRoutineSelection, OnlyTheFirstThirtyTwoStoredRoutinesAreRead) {
  std::vector<ConductorContextRoutine> routines;
  for (unsigned n = 1; n <= 32; ++n) routines.push_back(contextRoutine(n, "mute", "Fix"));  // all collide
  routines.push_back(contextRoutine(33, "fix this", "Fix"));
  EXPECT_TRUE(routineActionsOf("", routines).empty());
  EXPECT_TRUE(catalog::validatedContextRoutines(routines, "").empty());
}

// Voice and Context Routine actions share 32 places; Voice Routines come first.
TEST(ContextRoutineSelection, RoomIsWhatTheVoiceRoutinesLeave) {
  std::vector<ConductorContextRoutine> stored = {contextRoutine(1, "mute", "Collides")};
  for (unsigned n = 2; n <= 33; ++n) stored.push_back(contextRoutine(n, "context phrase " + std::to_string(n), "Fix"));

  const std::vector<std::pair<std::size_t, Strings>> cases = {
      {30, {contextID(2), contextID(3)}},
      {31, {contextID(2)}},  // the first usable routine, not the first stored one
      {32, {}},
  };
  for (const auto& [voiceCount, expectedContext] : cases) {
    SCOPED_TRACE(voiceCount);
    auto text = voiceRoutines(voiceCount, 1);
    auto actions = routineActionsOf(text, stored);
    ASSERT_EQ(actions.size(), voiceCount + expectedContext.size());
    Strings contextIDs;
    for (std::size_t i = voiceCount; i < actions.size(); ++i) contextIDs.push_back(actions[i].id());
    EXPECT_EQ(contextIDs, expectedContext);
    EXPECT_EQ(catalog::validatedContextRoutines(stored, text).size(), expectedContext.size());
    auto overview = catalog::routineOverview(text, stored);
    EXPECT_EQ(overview.activeVoiceRoutines.size(), voiceCount);
    EXPECT_EQ(overview.validatedContextRoutines.size(), expectedContext.size());
  }
  // A Voice Routine without an action takes no place.
  auto actions = routineActionsOf(voiceRoutines(31, 1) + "\u2605\n", stored);
  EXPECT_EQ(actions.back().id(), contextID(2));
}

struct IssueCase {
  std::string text;
  std::size_t issues;
};

TEST(RoutineIssueCount, FaultyLinesRoutinesWithoutActionAndClashes) {
  const std::vector<IssueCase> cases = {
      {"", 0},
      {"good morning => Daily\nWeekly", 0},
      {"a => b => c\n\t", 2},                  // faulty lines
      {"\u2605\u2605", 1},                     // no action
      {"\u2605\u2605\na => b => c", 2},        // both
      {"lights => \u2605\u2605", 0},           // the phrase makes an action
      {"mute => Quiet Room", 1},               // a built-in spoken form: that Shortcut once
      {"Mute! => Quiet\nmute => Silence", 2},  // two Shortcuts clash with the built-in one
      {"go => Alpha\ngo => Beta", 2},          // a clash between two Voice Routines counts both
      {"Daily\ndaily", 2},                     // names differing in case: generated aliases clash
      {"Daily\ndaily\nmute => Daily", 2},      // one Shortcut with two clashes counts once
      {"Daily\nDaily", 1},                     // a repeated name is a faulty line, not a clash
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::shortcutRoutineIssueCount(c.text), c.issues) << c.text;
}

TEST(RoutineIssueCount, ContextRoutinesTakeNoPart) {
  // Counting takes only the routine text; a Context Routine phrase never makes a Voice Routine clash.
  EXPECT_EQ(catalog::shortcutRoutineIssueCount("fix this => Fix"), 0u);
}

TEST(RemovingRoutine, DropsAllLinesOfOneShortcutAndKeepsTheRestAsWritten) {
  const std::string text =
      "go => Daily\r\n"
      "   \r\n"            // faulty: kept untrimmed
      "shortcut: Daily\r"  // prefixed form of the removed name
      "  Weekly  \u2028\u2028"
      "a => b => c\n"  // faulty: kept
      "p1 => Daily\u0085"
      "Daily\n"  // bare form
      "\n"
      "daily\f"  // another name: case matters
      "  other => Weekly";
  EXPECT_EQ(catalog::removingRoutine("Daily", text), "   \n  Weekly  \na => b => c\ndaily\n  other => Weekly");
}

TEST(RemovingRoutine, ComparesNamesAsUnicodeText) {
  EXPECT_EQ(catalog::removingRoutine("Caf\u00E9", "go => Cafe\u0301\nCafe"), "Cafe");
  EXPECT_EQ(catalog::removingRoutine("Absent", "a\r\nb\r\n"), "a\nb");
  EXPECT_EQ(catalog::removingRoutine("Daily", "Daily\n"), "");
}

TEST(RecognitionTerms, NothingForNoRoutines) { EXPECT_TRUE(catalog::recognitionTerms("", {}).empty()); }

TEST(RecognitionTerms, FirstPhrasesAndContextPhrasesThenNamesThenOtherPhrases) {
  const std::string text = "b1 => Bravo\nb2 => Bravo\nCharlie\nd1 => Delta\nd2 => Delta";
  const std::vector<ConductorContextRoutine> context = {
      contextRoutine(1, "fix this", "Fix"), contextRoutine(2, "mute", "Collides"),  // not validated, so not a term
  };
  EXPECT_EQ(catalog::recognitionTerms(text, context),
            (Strings{"b1", "d1", "fix this", "Bravo", "Charlie", "Delta", "b2", "d2"}));
}

TEST(RecognitionTerms, AlikeCandidatesCountOnceAndLongOnesNever) {
  // The phrase and the name normalise alike: the phrase, as written, is the one term.
  EXPECT_EQ(catalog::recognitionTerms("daily plan => Daily Plan", {}), Strings{"daily plan"});
  // A name of 65 to 128 scalars is a routine but never a term; its phrase still is.
  const std::string longName = repeat("n", 100);
  ASSERT_EQ(catalog::shortcutRoutineAnalysis("go => " + longName).routines.size(), 1u);
  EXPECT_EQ(catalog::recognitionTerms("go => " + longName + "\n" + repeat("m", 65), {}), Strings{"go"});
  EXPECT_EQ(catalog::recognitionTerms(repeat("\u00E9", 64), {}), Strings{repeat("\u00E9", 64)});
}

TEST(RecognitionTerms, CutAtSixtyFourInGroupOrder) {
  // 30 routines with two phrases and two validated Context Routines: 32 first phrases, 30 names,
  // then room for only two more phrases.
  auto text = voiceRoutines(30, 2);
  std::vector<ConductorContextRoutine> context = {contextRoutine(1, "fix this", "Fix"),
                                                  contextRoutine(2, "tidy this", "Tidy")};
  auto terms = catalog::recognitionTerms(text, context);
  ASSERT_EQ(terms.size(), 64u);
  EXPECT_EQ(terms[0], "routine 0 phrase 0");
  EXPECT_EQ(terms[29], "routine 29 phrase 0");
  EXPECT_EQ(terms[30], "fix this");
  EXPECT_EQ(terms[31], "tidy this");
  EXPECT_EQ(terms[32], "Routine0");
  EXPECT_EQ(terms[61], "Routine29");
  EXPECT_EQ(terms[62], "routine 0 phrase 1");
  EXPECT_EQ(terms[63], "routine 1 phrase 1");
}

}  // namespace
}  // namespace kiv
