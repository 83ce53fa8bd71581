#include "KivVeskVoice/ConductorBackends/CalendarCommandExpressions.h"

#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"
#include "KivVeskVoice/ConductorBackends/tests/CalendarTestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

namespace Expressions = CalendarCommandExpressions;

TEST(CalendarCommandExpressions, WhiteSpaceRunsBecomePossessiveAndNothingElseChanges) {
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {R"(\s*の\s+at)", R"(\s*+の\s++at)"},
      {R"(a\s*?b\s*+c\s++d)", R"(a\s*?b\s*+c\s++d)"},  // lazy and possessive runs stay
      {R"(\S*\d+\\s*)", R"(\S*\d+\\s*)"},            // other classes, and an escaped backslash before "s"
      {R"([\s*-]x\s)", R"([\s*-]x\s)"},               // inside a class "*" is a character
      {R"([a]\s*$)", R"([a]\s*+$)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expressions::possessiveWhiteSpace(c.expression), c.expected) << c.expression;
}

// ICU's work on one search, in its own units of about ten thousand steps, counted through the
// match callback: a measure of backtracking that does not depend on the machine.
std::int32_t workUnits(const icu::RegexPattern& pattern, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text16 = Expressions::utf16(text);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text16, status));
  std::int32_t units = 0;
  matcher->setMatchCallback(
      [](const void* context, std::int32_t steps) -> UBool {
        *static_cast<std::int32_t*>(const_cast<void*>(context)) = steps;
        return true;
      },
      &units, status);
  while (matcher->find(status)) {
  }
  EXPECT_TRUE(U_SUCCESS(status));
  return units;
}

std::string repeatedPiece(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Commands of at most 512 scalars with long runs of white space where a lazy title or a second
// run met them. Before the runs were possessive a run beside a lazy title and a second run cost
// cubic work (thousands of units, seconds to minutes); a lazy title still steps over a run one
// character at a time, which stays quadratic but within a few dozen units at this bound.
TEST(CalendarCommandExpressions, LongWhiteSpaceRunsCostBoundedWork) {
  const std::string token(calendarDateToken);
  std::vector<std::string> texts;
  for (const std::string& run : {repeatedPiece(" ", 480), repeatedPiece("\t", 480), repeatedPiece("\u3000", 480)}) {
    texts.push_back(token + run + "x");
    texts.push_back(token + " 会議" + run + "の" + run.substr(0, run.size() / 2) + "x");
    texts.push_back("add a" + run + "to my calendar " + token + "x");
    texts.push_back("2025-05-06" + run + "x");
    texts.push_back(token + run + "予定x");
    texts.push_back("ajoute a" + run + "au calendrier " + token + run.substr(0, 40) + "x");
  }
  const auto& compiled = Expressions::compiled();
  std::vector<const icu::RegexPattern*> patterns;
  for (const auto& title : compiled.titles) patterns.push_back(title.get());
  for (const auto& language : compiled.times)
    for (const auto& time : language) patterns.push_back(time.get());
  patterns.push_back(compiled.explicitTime.get());
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    ASSERT_NE(patterns[p], nullptr) << p;
    for (std::size_t t = 0; t < texts.size(); ++t)
      EXPECT_LE(workUnits(*patterns[p], texts[t]), 40) << "expression " << p << ", text " << t;
  }
}

// The same commands read the same with a long stretch of spaces where one space was.
TEST(CalendarCommandExpressions, CommandsStretchedWithSpacesReadAsBefore) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(CalendarTestClock::tokyo));
  const CalendarEventCommandParser parser(*zone);
  const ConductorDate now = CalendarTestClock::wallClock(CalendarTestClock::tokyo, {2025, 5, 3, 12, 0});
  // Within the bound of 512 scalars for the whole command.
  const std::string wide = repeatedPiece(" ", 100);
  const struct {
    const char* locale;
    std::string plain;
    std::string stretched;
  } cases[] = {
      {"en-US", "add dentist tomorrow at 3 pm to my calendar",
       "add dentist" + wide + "tomorrow" + wide + "at" + wide + "3 pm" + wide + "to my calendar"},
      {"ja-JP", "明日の午後3時に歯医者を予定に追加", "明日の" + wide + "午後3時に" + wide + "歯医者" + wide + "を予定に追加"},
      {"ja-JP", "明後日終日旅行の予定を追加", "明後日終日旅行" + wide + "の" + wide + "予定を追加"},
      {"de-DE", "morgen um 15 Uhr Zahnarzt in den Kalender eintragen",
       "morgen um" + wide + "15 Uhr Zahnarzt" + wide + "in den Kalender eintragen"},
      {"en-US", "add review tomorrow 15:00-16:30 to my calendar",
       "add review tomorrow 15:00" + wide + "-" + wide + "16:30 to my calendar"},
  };
  for (const auto& c : cases) {
    const auto plain = parser.parse(c.plain, c.locale, now);
    ASSERT_TRUE(std::holds_alternative<CalendarEventCommandParseResult::Event>(plain.value)) << c.plain;
    const auto stretched = parser.parse(c.stretched, c.locale, now);
    EXPECT_EQ(stretched, plain) << c.plain;
  }
}

}  // namespace
}  // namespace kiv
