#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CatalogTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using catalog_testing::repeat;
using Routines = std::vector<ConductorShortcutRoutine>;

struct GrammarCase {
  std::string name;
  std::string text;
  Routines routines;
  std::size_t issues;
};

void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.name; }

class RoutineGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(RoutineGrammar, ReadsRoutinesAndCountsFaultyLines) {
  const auto& c = GetParam();
  auto analysis = ConductorActionCatalog::shortcutRoutineAnalysis(c.text);
  EXPECT_EQ(analysis.routines.size(), c.routines.size());
  for (std::size_t i = 0; i < std::min(analysis.routines.size(), c.routines.size()); ++i) {
    EXPECT_EQ(analysis.routines[i].shortcutName, c.routines[i].shortcutName) << "routine " << i;
    EXPECT_EQ(analysis.routines[i].spokenPhrases, c.routines[i].spokenPhrases) << "routine " << i;
  }
  EXPECT_EQ(analysis.issueCount, c.issues);
}

const std::string phrase64 = repeat("\u00E9", 64);  // two bytes a scalar: limits count scalars
const std::string name128 = repeat("\u00E9", 128);

INSTANTIATE_TEST_SUITE_P(
    Lines, RoutineGrammar,
    ::testing::Values(
        // Arrows
        GrammarCase{"phrase and name", "good morning => Morning", {{"Morning", {"good morning"}}}, 0},
        GrammarCase{
            "kept as written, trimmed", "  Good Morning!  =>  My Morning  ", {{"My Morning", {"Good Morning!"}}}, 0},
        GrammarCase{"two arrows", "a => b => c", {}, 1}, GrammarCase{"nothing before the arrow", "=> Morning", {}, 1},
        GrammarCase{"nothing after the arrow", "good morning =>", {}, 1},
        GrammarCase{"only spaces before the arrow", "   => Morning", {}, 1},
        GrammarCase{"phrase without letters or digits", "?! => Morning", {}, 1},
        // Prefix
        GrammarCase{"prefix", "shortcut: Morning", {{"Morning", {}}}, 0},
        GrammarCase{"prefix in capitals", "SHORTCUT:Morning", {{"Morning", {}}}, 0},
        GrammarCase{"prefix capitalised", "  Shortcut:   Morning  ", {{"Morning", {}}}, 0},
        GrammarCase{"prefixed line is not split at the arrow", "shortcut: a => b", {{"a => b", {}}}, 0},
        GrammarCase{"prefix alone", "shortcut:", {}, 1}, GrammarCase{"prefix and spaces", "Shortcut:   \t", {}, 1},
        GrammarCase{"prefix then the same name bare", "shortcut: Morning\nMorning", {{"Morning", {}}}, 1},
        // Blank lines
        GrammarCase{"empty text", "", {}, 0}, GrammarCase{"empty lines", "\n\n\r\n\u2028", {}, 0},
        GrammarCase{"spaces and tabs", " \t  \nMorning\n\t", {{"Morning", {}}}, 2},
        // Line breaks
        GrammarCase{"LF", "a => A\nB", {{"A", {"a"}}, {"B", {}}}, 0},
        GrammarCase{"CR LF", "a => A\r\nB\r\n", {{"A", {"a"}}, {"B", {}}}, 0},
        GrammarCase{"CR", "a => A\rB", {{"A", {"a"}}, {"B", {}}}, 0},
        GrammarCase{"VT", "a => A\vB", {{"A", {"a"}}, {"B", {}}}, 0},
        GrammarCase{"FF", "a => A\fB", {{"A", {"a"}}, {"B", {}}}, 0},
        GrammarCase{"NEL", "a => A\u0085B", {{"A", {"a"}}, {"B", {}}}, 0},
        GrammarCase{"line separator", "a => A\u2028B", {{"A", {"a"}}, {"B", {}}}, 0},
        GrammarCase{"paragraph separator", "a => A\u2029B", {{"A", {"a"}}, {"B", {}}}, 0},
        // Limits, in scalars
        GrammarCase{"phrase of 64", phrase64 + " => A", {{"A", {phrase64}}}, 0},
        GrammarCase{"phrase of 64 with spaces around", "   " + phrase64 + "\t => A", {{"A", {phrase64}}}, 0},
        GrammarCase{"phrase of 65", phrase64 + "e => A", {}, 1},
        GrammarCase{"name of 128", "a => " + name128, {{name128, {"a"}}}, 0},
        GrammarCase{"bare name of 128 with spaces around", "  " + name128 + "  ", {{name128, {}}}, 0},
        GrammarCase{"name of 129", "a => " + name128 + "e", {}, 1},
        GrammarCase{"prefixed name of 129", "shortcut: " + name128 + "e", {}, 1},
        // Unsafe characters inside; white space at the ends is trimmed
        GrammarCase{"tab in a phrase", "good\tmorning => A", {}, 1},
        GrammarCase{"tab at the end", "good morning\t => A\t", {{"A", {"good morning"}}}, 0},
        GrammarCase{"zero-width joiner in a name", "a => Mor\u200Dning", {}, 1},
        GrammarCase{"left-to-right mark in a phrase", "good\u200E morning => A", {}, 1},
        GrammarCase{"isolate in a bare name", "\u2066Morning\u2069", {}, 1},
        GrammarCase{"soft hyphen in a name", "Mor\u00ADning", {}, 1},
        // Phrases of one routine
        GrammarCase{
            "a fifth phrase", "p1 => A\np2 => A\np3 => A\np4 => A\np5 => A", {{"A", {"p1", "p2", "p3", "p4"}}}, 1},
        GrammarCase{"equal after normalising",
                    "Good morning! => A\ngood  MORNING => A\ncaf\u00E9 => A\ncafe => A",
                    {{"A", {"Good morning!", "caf\u00E9"}}},
                    2},
        GrammarCase{"the same phrase for two routines", "go => A\ngo => B", {{"A", {"go"}}, {"B", {"go"}}}, 0},
        // Bare names
        GrammarCase{"bare name repeated", "Morning\nMorning", {{"Morning", {}}}, 1},
        GrammarCase{"bare name after a phrase", "hello => Morning\nMorning", {{"Morning", {"hello"}}}, 1},
        GrammarCase{"bare name before a phrase", "Morning\nhello => Morning", {{"Morning", {"hello"}}}, 0},
        GrammarCase{"names differing in case", "Morning\nmorning", {{"Morning", {}}, {"morning", {}}}, 0},
        GrammarCase{"canonically equal names", "Caf\u00E9\nCafe\u0301", {{"Caf\u00E9", {}}}, 1},
        GrammarCase{"first-occurrence order", "x => B\nA\ny => B", {{"B", {"x", "y"}}, {"A", {}}}, 0}),
    catalog_testing::CaseName());

TEST(RoutineGrammar, AThirtyThirdRoutineIsFaultyWhileKnownNamesAreStillRead) {
  std::string text = catalog_testing::voiceRoutines(32, 0);
  text += "late => Extra\nExtra\nshortcut: Extra\n";  // three lines that would start a 33rd
  text += "still read => Routine0\nRoutine31\n";      // a phrase for a known name; a repeated name
  auto analysis = ConductorActionCatalog::shortcutRoutineAnalysis(text);
  ASSERT_EQ(analysis.routines.size(), 32u);
  EXPECT_EQ(analysis.routines.back().shortcutName, "Routine31");
  EXPECT_EQ(analysis.routines.front().spokenPhrases, std::vector<std::string>{"still read"});
  EXPECT_EQ(analysis.issueCount, 4u);
}

TEST(RoutineGrammar, BrokenUtf8IsRepairedNotTrusted) {
  auto analysis = ConductorActionCatalog::shortcutRoutineAnalysis("go => Mor\xFFning");
  ASSERT_EQ(analysis.routines.size(), 1u);
  EXPECT_EQ(analysis.routines[0].shortcutName, "Mor\uFFFDning");
}

}  // namespace
}  // namespace kiv
