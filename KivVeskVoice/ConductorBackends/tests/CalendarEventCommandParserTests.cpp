#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"

#include "KivVeskVoice/ConductorBackends/tests/CalendarTestClock.h"

#include <gtest/gtest.h>
#include <unicode/gregocal.h>

#include <memory>
#include <string>

namespace kiv {
namespace {

using Parser = CalendarEventCommandParser;

std::unique_ptr<Parser> parserIn(const char* zone) {
  std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(zone));
  return std::make_unique<Parser>(*timeZone);
}

using CalendarTestClock::newYork;
using CalendarTestClock::wallClock;

// --- The write intent --------------------------------------------------------------------

TEST(CalendarEventCommandParser, WriteIntentNeedsANounAndAVerbOfOneLanguage) {
  struct Case {
    const char* transcript;
    bool intent;
  };
  const Case cases[] = {
      {"明日の15時に歯医者を予定に追加して", true},
      {"add dentist tomorrow at 3 pm to my calendar", true},
      {"明天下午3点把开会添加到日历", true},
      {"내일 오후 3시에 회의를 캘린더에 추가해줘", true},
      {"Zahnarzt morgen um 15 Uhr in den Kalender eintragen", true},
      {"Ajoute dentiste demain à 15h à mon agenda", true},
      {"Añade cena mañana a las 20 al calendario", true},
      // A noun of one language with a verb of another is no calendar write.
      {"calendar に追加", false},
      {"add it to the Kalender", false},
      {"予定 add", false},
      {"add milk to the shopping list", false},
      {"my calendar is full", false},
      // Case, accents and width do not count, on either side.
      {"AÑADIR cena al CALENDARIO", true},
      {"anadir cena al calendario", true},
      {"CREER reunion agenda", true},
      {"ａｄｄ lunch to my ＣＡＬＥＮＤＡＲ", true},
      {"hinzufugen zum KALENDER", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::isCalendarWriteIntent(c.transcript), c.intent) << c.transcript;
}

TEST(CalendarEventCommandParser, UnsafeScalarsAreControlsFormatsAndDirectionMarks) {
  for (const char* unsafe : {"a\nb", "a\tb", "\x7F", "a\u200Bb", "\uFEFFa", "a\u061Cb", "a\u200Eb", "a\u202Eb",
                             "a\u2066b", "a\u2069b", "a\u00ADb"})
    EXPECT_TRUE(Parser::containsUnsafeScalar(unsafe)) << unsafe;
  for (const char* safe : {"dentist", "歯医者 15:00", "café 😀", "a b", ""})
    EXPECT_FALSE(Parser::containsUnsafeScalar(safe)) << safe;
}

TEST(CalendarEventCommandParser, LanguageComesFromTheFirstSubtagOnly) {
  struct Case {
    const char* locale;
    std::optional<SupportedLanguage> language;
  };
  const Case cases[] = {
      {"ja-JP", SupportedLanguage::japanese}, {"en_US", SupportedLanguage::english},
      {"zh-Hant-TW", SupportedLanguage::chinese}, {"KO-kr", SupportedLanguage::korean},
      {"de", SupportedLanguage::german},       {"fr_CA", SupportedLanguage::french},
      {"es-419", SupportedLanguage::spanish},  {"-en", SupportedLanguage::english},
      {"__fr", SupportedLanguage::french},     {"pt-BR", std::nullopt},
      {"it-IT", std::nullopt},                 {"english", std::nullopt},
      {"jp", std::nullopt},                    {"", std::nullopt},
      {"--", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::supportedLanguage(c.locale), c.language) << c.locale;
}

// --- Relative days ---------------------------------------------------------------------------

TEST(CalendarEventCommandParser, RelativeDaysBecomeIsoDatesLongestTermFirst) {
  const auto parser = parserIn(newYork);
  const ConductorDate now = wallClock(newYork, 2025, 5, 3, 12);
  struct Case {
    SupportedLanguage language;
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {SupportedLanguage::english, "add dentist day after tomorrow", "add dentist 2025-05-05"},
      {SupportedLanguage::english, "Tomorrow and TODAY", "2025-05-04 and 2025-05-03"},
      // Word-boundary terms are never replaced inside a longer word.
      {SupportedLanguage::english, "tomorrows todays", "tomorrows todays"},
      {SupportedLanguage::german, "Übermorgen oder morgen, heute", "2025-05-05 oder 2025-05-04, 2025-05-03"},
      // "morgen" is replaced whatever it means, also as "morning".
      {SupportedLanguage::german, "Guten Morgen", "Guten 2025-05-04"},
      {SupportedLanguage::german, "Morgenrunde", "Morgenrunde"},
      {SupportedLanguage::french, "après-demain puis demain", "2025-05-05 puis 2025-05-04"},
      {SupportedLanguage::french, "aujourd\u2019hui et aujourd'hui", "2025-05-03 et 2025-05-03"},
      {SupportedLanguage::french, "le lendemain", "le lendemain"},
      {SupportedLanguage::spanish, "pasado mañana, MAÑANA y hoy", "2025-05-05, 2025-05-04 y 2025-05-03"},
      {SupportedLanguage::spanish, "el hoyo", "el hoyo"},
      {SupportedLanguage::japanese, "明後日と明日と今日", "2025-05-05と2025-05-04と2025-05-03"},
      {SupportedLanguage::chinese, "后天 後天 明天 今天", "2025-05-05 2025-05-05 2025-05-04 2025-05-03"},
      {SupportedLanguage::korean, "모레 내일 오늘", "2025-05-05 2025-05-04 2025-05-03"},
      // Terms of another language are left to the caller's foreign-day check.
      {SupportedLanguage::english, "mañana", "mañana"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parser->canonicalizingRelativeDays(c.text, c.language, now), c.canonical) << c.text;
}

TEST(CalendarEventCommandParser, WithoutALanguageNothingIsRewritten) {
  const auto parser = parserIn(newYork);
  const ConductorDate now = wallClock(newYork, 2025, 5, 3, 12);
  for (const char* text : {"tomorrow at 3 pm", "2025-05-04 at 3 pm", "5月3日 明日"})
    EXPECT_EQ(parser->canonicalizingRelativeDays(text, std::nullopt, now), text);
}

TEST(CalendarEventCommandParser, DaysAreCountedOnTheCalendarOfTheParsersZone) {
  struct Case {
    const char* zone;
    ConductorDate now;
    const char* canonical;  // of "today tomorrow day after tomorrow"
  };
  const Case cases[] = {
      // Months and years carry over instead of wrapping.
      {newYork, wallClock(newYork, 2025, 12, 31, 9), "2025-12-31 2026-01-01 2026-01-02"},
      {newYork, wallClock(newYork, 2024, 2, 28, 9), "2024-02-28 2024-02-29 2024-03-01"},
      // 02:00 UTC is still the evening before in New York, and already morning in Tokyo.
      {newYork, wallClock("UTC", 2025, 5, 3, 2), "2025-05-02 2025-05-03 2025-05-04"},
      {"Asia/Tokyo", wallClock("UTC", 2025, 5, 3, 2), "2025-05-03 2025-05-04 2025-05-05"},
      // Whole days, not 24 hours: the night of the spring change is one hour short.
      {newYork, wallClock(newYork, 2025, 3, 8, 23, 30), "2025-03-08 2025-03-09 2025-03-10"},
  };
  for (const Case& c : cases) {
    const auto parser = parserIn(c.zone);
    EXPECT_EQ(parser->canonicalizingRelativeDays("today tomorrow day after tomorrow", SupportedLanguage::english, c.now),
              c.canonical)
        << c.zone;
  }
  EXPECT_EQ(parserIn("Asia/Tokyo")->isoDateString(wallClock("UTC", 1999, 12, 31, 15)), "2000-01-01");
}

TEST(CalendarEventCommandParser, RelativeDayTermsAreFoundOnlyWhereTheyWouldBeReplaced) {
  struct Case {
    const char* text;
    SupportedLanguage language;
    bool found;
  };
  const Case cases[] = {
      {"add dentist MAÑANA to my calendar", SupportedLanguage::spanish, true},
      {"add dentist tomorrow to my calendar", SupportedLanguage::spanish, false},
      {"add lunch TOMORROW", SupportedLanguage::english, true},
      {"tomorrows", SupportedLanguage::english, false},
      {"aujourd\u2019hui", SupportedLanguage::french, true},
      {"lendemain", SupportedLanguage::french, false},
      {"明日の会議", SupportedLanguage::japanese, true},
      {"내일", SupportedLanguage::korean, true},
      {"明日", SupportedLanguage::korean, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::containsRelativeDayTerm(c.text, c.language), c.found) << c.text;
}

// --- Spoken times ----------------------------------------------------------------------------

TEST(CalendarEventCommandParser, SpokenTimesAfterADateBecomeTwentyFourHourTimes) {
  struct Case {
    SupportedLanguage language;
    const char* text;
    const char* normalized;
  };
  const Case cases[] = {
      {SupportedLanguage::english, "add dentist 2025-05-04 at 3 pm to my calendar", "add dentist 2025-05-04 15:00 to my calendar"},
      {SupportedLanguage::english, "2025-05-04 at 3:30 PM", "2025-05-04 15:30"},
      {SupportedLanguage::english, "2025-05-04 at 12 am", "2025-05-04 00:00"},
      {SupportedLanguage::english, "2025-05-04 at 12 pm", "2025-05-04 12:00"},
      {SupportedLanguage::english, "2025-05-04 at 13 pm", "2025-05-04 at 13 pm"},
      {SupportedLanguage::english, "2025-05-04 at 0 am", "2025-05-04 at 0 am"},
      {SupportedLanguage::english, "2025-05-04 at 3:75 pm", "2025-05-04 at 3:75 pm"},
      {SupportedLanguage::english, "2025-05-04 at 3", "2025-05-04 at 3"},
      {SupportedLanguage::english, "at 3 pm 2025-05-04", "at 3 pm 2025-05-04"},
      // A digit that is no ASCII digit is matched but not read as an hour.
      {SupportedLanguage::english, "2025-05-04 at ３ pm", "2025-05-04 at ３ pm"},
      // Several times, each rewritten in place.
      {SupportedLanguage::english, "2025-05-04 at 9 am, 2025-05-05 at 4:15 pm", "2025-05-04 09:00, 2025-05-05 16:15"},
      {SupportedLanguage::japanese, "2025-05-04の午後3時に歯医者", "2025-05-04 15:00に歯医者"},
      {SupportedLanguage::japanese, "2025-05-04 午前12時30分", "2025-05-04 00:30"},
      {SupportedLanguage::japanese, "2025-05-04の15時", "2025-05-04 15:00"},
      {SupportedLanguage::japanese, "2025-05-04の9時5分", "2025-05-04 09:05"},
      {SupportedLanguage::japanese, "2025-05-04 25時", "2025-05-04 25時"},
      {SupportedLanguage::japanese, "2025-05-04の午後13時", "2025-05-04の午後13時"},
      {SupportedLanguage::chinese, "2025-05-04下午3点", "2025-05-04 15:00"},
      {SupportedLanguage::chinese, "2025-05-04 上午12点", "2025-05-04 00:00"},
      // Without 上午 or 下午 the hour stays as spoken.
      {SupportedLanguage::chinese, "2025-05-04 15点开会", "2025-05-04 15:00开会"},
      {SupportedLanguage::chinese, "2025-05-04 3點", "2025-05-04 03:00"},
      {SupportedLanguage::chinese, "2025-05-04下午3点20分", "2025-05-04 15:20"},
      {SupportedLanguage::chinese, "2025-05-04 9：45时", "2025-05-04 09:45"},
      // With both minute forms the colon form wins.
      {SupportedLanguage::chinese, "2025-05-04下午3:15点20分", "2025-05-04 15:15"},
      {SupportedLanguage::chinese, "2025-05-04下午13点", "2025-05-04下午13点"},
      // The Korean particle 에 goes with the time.
      {SupportedLanguage::korean, "2025-05-04 오후 3시에 회의를", "2025-05-04 15:00 회의를"},
      {SupportedLanguage::korean, "2025-05-04 오전 12시 30분", "2025-05-04 00:30"},
      {SupportedLanguage::korean, "2025-05-04 3시", "2025-05-04 3시"},
      {SupportedLanguage::german, "2025-05-04 um 15 Uhr", "2025-05-04 15:00"},
      {SupportedLanguage::german, "2025-05-04 um 9:30 uhr Zahnarzt", "2025-05-04 09:30 Zahnarzt"},
      {SupportedLanguage::german, "2025-05-04 um 24 Uhr", "2025-05-04 um 24 Uhr"},
      {SupportedLanguage::french, "2025-05-04 à 15h30", "2025-05-04 15:30"},
      {SupportedLanguage::french, "2025-05-04 a 9 h", "2025-05-04 09:00"},
      {SupportedLanguage::french, "2025-05-04 À 15:45", "2025-05-04 15:45"},
      {SupportedLanguage::spanish, "2025-05-04 a las 15:30", "2025-05-04 15:30"},
      {SupportedLanguage::spanish, "2025-05-04 a la 1", "2025-05-04 01:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::normalizingLocalizedTime(c.text, c.language), c.normalized) << c.text;
}

TEST(CalendarEventCommandParser, TimeMatchesWithoutAReadableHourOrMinuteAreLeftAlone) {
  auto pattern = [](std::string_view expression, int hour, std::vector<int> minutes) {
    return LocalizedTimePattern{expression, hour, std::move(minutes), std::nullopt,
                                TimeSystem{TimeSystem::TwentyFourHour{}}};
  };
  // The hour group is not a group of the expression.
  EXPECT_EQ(Parser::applyingLocalizedTimePattern(pattern(R"((\d{4}-\d{2}-\d{2}) (\d+)h)", 3, {}), "2025-05-04 9h"),
            "2025-05-04 9h");
  // The minute group took part but holds no number.
  EXPECT_EQ(
      Parser::applyingLocalizedTimePattern(pattern(R"((\d{4}-\d{2}-\d{2}) (\d+)h(\w*))", 2, {3}), "2025-05-04 9hx"),
      "2025-05-04 9hx");
  // No minute group took part: minute 0.
  EXPECT_EQ(Parser::applyingLocalizedTimePattern(pattern(R"((\d{4}-\d{2}-\d{2}) (\d+)h(?:(\d\d))?)", 2, {3, 7}),
                                                 "2025-05-04 9h"),
            "2025-05-04 09:00");
  // An expression that does not compile changes nothing.
  EXPECT_EQ(Parser::applyingLocalizedTimePattern(pattern("(\\d{4}", 1, {}), "2025-05-04 9h"), "2025-05-04 9h");
}

TEST(CalendarEventCommandParser, HoursAreNormalizedByTheirTimeSystem) {
  const TimeSystem twentyFour{TimeSystem::TwentyFourHour{}};
  const TimeSystem twelve{TimeSystem::TwelveHour{{"am"}, {"pm"}, false}};
  const TimeSystem twelveOptional{TimeSystem::TwelveHour{{"上午"}, {"下午"}, true}};
  struct Case {
    int hour;
    std::optional<std::string_view> period;
    const TimeSystem* system;
    std::optional<int> normalized;
  };
  const Case cases[] = {
      {0, std::nullopt, &twentyFour, 0},       {23, std::nullopt, &twentyFour, 23},
      {24, std::nullopt, &twentyFour, std::nullopt}, {-1, std::nullopt, &twentyFour, std::nullopt},
      {5, std::nullopt, &twelve, std::nullopt}, {15, std::nullopt, &twelveOptional, 15},
      {24, std::nullopt, &twelveOptional, std::nullopt}, {12, "AM", &twelve, 0},
      {12, "pm", &twelve, 12},                  {1, "Pm", &twelve, 13},
      {11, "am", &twelve, 11},                  {0, "am", &twelve, std::nullopt},
      {13, "pm", &twelve, std::nullopt},        {3, "noon", &twelve, std::nullopt},
      {3, "ＰＭ", &twelve, 15},                 {3, "下午", &twelveOptional, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parser::normalizedHour(c.hour, c.period, *c.system), c.normalized)
        << c.hour << " " << c.period.value_or("(none)");
}

// --- Japanese dates --------------------------------------------------------------------------

TEST(CalendarEventCommandParser, YearlessJapaneseDatesGetTheCurrentYearAndDatedOnesStay) {
  const auto parser = parserIn("Asia/Tokyo");
  const ConductorDate now = wallClock("Asia/Tokyo", 2025, 5, 3, 12);
  struct Case {
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {"5月3日に歯医者", "2025年5月3日に歯医者"},
      {"12月24日と1月2日", "2025年12月24日と2025年1月2日"},
      {"2025年5月3日", "2025年5月3日"},
      {"2025年12月3日", "2025年12月3日"},
      {"12月3日", "2025年12月3日"},
      {"5月", "5月"},
  };
  for (const Case& c : cases) EXPECT_EQ(parser->canonicalizingYearlessJapaneseDates(c.text, now), c.canonical) << c.text;
  // The year is the year in the parser's zone: already 2026 in Tokyo.
  EXPECT_EQ(parser->canonicalizingYearlessJapaneseDates("1月2日", wallClock("UTC", 2025, 12, 31, 20)), "2026年1月2日");
}

TEST(CalendarEventCommandParser, JapaneseCommandsAreCanonicalizedInFull) {
  const auto parser = parserIn("Asia/Tokyo");
  const ConductorDate now = wallClock("Asia/Tokyo", 2025, 5, 3, 12);
  EXPECT_EQ(parser->canonicalizingRelativeDays("明日の午後3時に歯医者を予定に追加", SupportedLanguage::japanese, now),
            "2025-05-04 15:00に歯医者を予定に追加");
  EXPECT_EQ(parser->canonicalizingRelativeDays("5月6日の10時に会議を登録", SupportedLanguage::japanese, now),
            "2025年5月6日の10時に会議を登録");
  // Only Japanese commands have their yearless dates completed.
  EXPECT_EQ(parser->canonicalizingRelativeDays("5月6日", SupportedLanguage::chinese, now), "5月6日");
}

// --- Explicit times, all-day markers, unsupported fields ---------------------------------------

TEST(CalendarEventCommandParser, ExplicitTimeIsSeenInTheDateText) {
  for (const char* said : {"2025-05-04 15:00", "3 pm", "5 PM", "at 5", "午後", "15時", "9：30"})
    EXPECT_TRUE(Parser::containsExplicitTime(said)) << said;
  for (const char* notSaid : {"2025-05-04", "tomorrow", "Amsterdam", "5月3日", "that day"})
    EXPECT_FALSE(Parser::containsExplicitTime(notSaid)) << notSaid;
}

TEST(CalendarEventCommandParser, AllDayMarkersIgnoreCaseAndAccentsButNotWidth) {
  struct Case {
    const char* transcript;
    bool marked;
  };
  const Case cases[] = {
      {"Urlaub GANZTÄGIG morgen", true},
      {"urlaub ganztagig", true},
      {"urlaub ganzta\u0308gig", true},  // a decomposed umlaut
      {"Congés TOUTE LA JOURNEE demain", true},
      {"vacaciones Todo El Dia", true},
      {"vacation all day tomorrow", true},
      {"終日", true},
      {"종일 휴가", true},
      {"全天", true},
      {"ｇａｎｚｔäｇｉｇ", false},
      {"vacation all-day tomorrow", false},
      {"vacation tomorrow", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::containsAllDayMarker(c.transcript), c.marked) << c.transcript;
}

TEST(CalendarEventCommandParser, AllDayMarkersAreCutFromTheTitleTextAsWritten) {
  struct Case {
    const char* text;
    const char* without;
  };
  const Case cases[] = {
      {"KIVVOICEDATETOKEN Urlaub GANZTÄGIG zum Kalender hinzufügen", "KIVVOICEDATETOKEN Urlaub  zum Kalender hinzufügen"},
      {"KIVVOICEDATETOKEN Urlaub ganzta\u0308gig", "KIVVOICEDATETOKEN Urlaub "},
      {"Ajoute congés Toute La Journée à mon agenda", "Ajoute congés  à mon agenda"},
      {"Añade vacaciones todo el dia al calendario", "Añade vacaciones  al calendario"},
      {"add vacation all day ALL DAY", "add vacation  "},
      {"終日休み", "休み"},
      {"nothing to remove", "nothing to remove"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::removingAllDayMarkers(c.text), c.without) << c.text;
}

TEST(CalendarEventCommandParser, UnsupportedFieldsAreRefusedButUrlOnlyAsAWord) {
  struct Case {
    const char* transcript;
    bool unsupported;
  };
  const Case cases[] = {
      {"add standup every week to my calendar", true},
      {"add rent EVERY MONTH", true},
      {"add recurring review", true},
      {"add lunch and Invite Anna", true},
      {"add lunch with attendees", true},
      {"add lunch, location cafe", true},
      {"ａｄｄ ｌｕｎｃｈ ＬＯＣＡＴＩＯＮ", true},
      {"毎週の会議を追加", true},
      {"場所は東京", true},
      {"每周重复", true},
      {"邀请小王", true},
      {"회의에 김씨 초대", true},
      {"add the meeting URL", true},
      {"add meeting url: example", true},
      {"会議のURLを追加", true},
      {"회의 URL을 일정에 추가", true},
      // "url" inside ordinary words is no link.
      {"Urlaub morgen ganztägig in den Kalender eintragen", false},
      {"add curling tomorrow at 3 pm to my calendar", false},
      {"add dentist tomorrow at 3 pm to my calendar", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parser::containsUnsupportedCalendarFields(c.transcript), c.unsupported) << c.transcript;
}

// --- Titles ----------------------------------------------------------------------------------

TEST(CalendarEventCommandParser, EachTitleExpressionFindsItsTitle) {
  struct Case {
    const char* text;
    const char* title;
  };
  const Case cases[] = {
      {"KIVVOICEDATETOKENに歯医者を予定に追加して", "歯医者"},
      {"カレンダーにKIVVOICEDATETOKEN、会議を登録してください。", "会議"},
      {"KIVVOICEDATETOKENに散髪の予定を追加", "散髪"},
      {"Please add dentist to my calendar KIVVOICEDATETOKEN.", "dentist"},
      {"add  dentist appointment KIVVOICEDATETOKEN in calendar", "dentist appointment"},
      {"Schedule team sync KIVVOICEDATETOKEN!", "team sync"},
      {"KIVVOICEDATETOKEN把开会添加到我的日历。", "开会"},
      {"KIVVOICEDATETOKEN 회의를 캘린더에 추가해줘", "회의"},
      {"KIVVOICEDATETOKEN Zahnarzt beim Dr. Roth in den Kalender eintragen", "Zahnarzt beim Dr. Roth"},
      {"Ajoute dentiste à mon agenda KIVVOICEDATETOKEN", "dentiste"},
      {"Añade cena con Ana a mi calendario KIVVOICEDATETOKEN", "cena con Ana"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::extractedTitle(c.text), std::optional<std::string>(c.title)) << c.text;
}

TEST(CalendarEventCommandParser, TitlesAreRefusedWhenEmptyTooLongOrUnsafe) {
  const auto add = [](const std::string& title) { return "add " + title + " KIVVOICEDATETOKEN to my calendar"; };
  std::string faces;
  for (int i = 0; i < 120; ++i) faces += "😀";  // two UTF-16 units and four bytes each: scalars are counted
  EXPECT_EQ(Parser::extractedTitle(add(faces)), faces);
  // The first expression that matches decides: its refused title is not replaced by a later one.
  EXPECT_EQ(Parser::extractedTitle(add(faces + "😀")), std::nullopt);
  EXPECT_EQ(Parser::extractedTitle(add(" ")), std::nullopt);
  EXPECT_EQ(Parser::extractedTitle(add("den\u200Btist")), std::nullopt);
  EXPECT_EQ(Parser::extractedTitle(add("den\u202Etist")), std::nullopt);
  // Without the date token, or in no known form, there is no title.
  EXPECT_EQ(Parser::extractedTitle("add dentist to my calendar"), std::nullopt);
  EXPECT_EQ(Parser::extractedTitle("KIVVOICEDATETOKEN dentist"), std::nullopt);
}

}  // namespace
}  // namespace kiv
