#include "KivVeskVoice/ConductorBackends/CalendarCommandVocabulary.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <memory>
#include <string>

namespace kiv {
namespace {

// Compiles the text as it stands, with ICU's own error report on failure.
::testing::AssertionResult compilesUnchanged(std::string_view expression, uint32_t flags, int32_t* groups = nullptr) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(expression.data(), static_cast<int32_t>(expression.size()))),
      flags, parseError, status));
  if (U_FAILURE(status))
    return ::testing::AssertionFailure() << u_errorName(status) << " at offset " << parseError.offset << " in "
                                         << expression;
  if (groups) {
    UErrorCode matcherStatus = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(matcherStatus));
    *groups = matcher->groupCount();
  }
  return ::testing::AssertionSuccess();
}

TEST(CalendarCommandVocabulary, EveryExpressionCompilesAsWrittenWithGroupsWhereTheParserLooks) {
  for (SupportedLanguage language : SupportedLanguages::allCases) {
    for (const LocalizedTimePattern& time : localizedTimePatterns(language)) {
      int32_t groups = 0;
      ASSERT_TRUE(compilesUnchanged(time.expression, UREGEX_CASE_INSENSITIVE, &groups));
      EXPECT_LE(time.hourGroup, groups) << time.expression;
      for (int minute : time.minuteGroups) EXPECT_LE(minute, groups) << time.expression;
      if (time.periodGroup) {
        EXPECT_LE(*time.periodGroup, groups) << time.expression;
      }
      EXPECT_EQ(std::holds_alternative<TimeSystem::TwelveHour>(time.timeSystem.value), time.periodGroup.has_value())
          << time.expression;
    }
  }
  for (const CalendarTitleExpression& title : calendarTitleExpressions) {
    int32_t groups = 0;
    ASSERT_TRUE(compilesUnchanged(std::string(title.prefix) + std::string(calendarDateToken) + std::string(title.suffix),
                                  0, &groups));
    EXPECT_EQ(groups, 1) << title.prefix << calendarDateToken << title.suffix;
  }
  EXPECT_TRUE(compilesUnchanged(explicitTimeExpression, 0));
  EXPECT_TRUE(compilesUnchanged(yearlessJapaneseDateExpression, 0));
}

TEST(CalendarCommandVocabulary, KeepsTheCharactersThatAreEasyToAlter) {
  EXPECT_EQ(explicitTimeExpression.size(), 81u);
  // The dot inside the Japanese end class and the comma alternatives stay unescaped.
  EXPECT_NE(calendarTitleExpressions[0].suffix.find("[。.!！]"), std::string_view::npos);
  EXPECT_NE(calendarTitleExpressions[0].suffix.find("(?:に|、|,)"), std::string_view::npos);
  EXPECT_EQ(localizedTimePatterns(SupportedLanguage::chinese)[0].minuteGroups, (std::vector<int>{4, 5}));
  EXPECT_EQ(localizedTimePatterns(SupportedLanguage::japanese).size(), 2u);

  const auto french = relativeDayReplacements(SupportedLanguage::french);
  EXPECT_EQ(french[2].term, "aujourd\u2019hui");
  EXPECT_EQ(french[3].term, "aujourd'hui");
}

TEST(CalendarCommandVocabulary, LongerRelativeDaysComeBeforeTheTermsTheyContain) {
  for (SupportedLanguage language : SupportedLanguages::allCases) {
    const auto days = relativeDayReplacements(language);
    ASSERT_FALSE(days.empty());
    for (std::size_t later = 0; later < days.size(); ++later)
      for (std::size_t earlier = 0; earlier < later; ++earlier)
        EXPECT_EQ(days[later].term.find(days[earlier].term), std::string_view::npos)
            << days[earlier].term << " would be replaced inside " << days[later].term;
  }
}

}  // namespace
}  // namespace kiv
