#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"

#include "KivVeskVoice/ConductorBackends/tests/CalendarTestClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace kiv {
namespace {

using CalendarTestClock::newYork;
using CalendarTestClock::tokyo;
using CalendarTestClock::WallTime;
using CalendarTestClock::wallClock;
using ParseResult = CalendarEventCommandParseResult;
using Source = ConductorCalendarDurationSource;

const ParseResult notCalendar{ParseResult::NotCalendarIntent{}};
const ParseResult clarify{ParseResult::NeedsClarification{}};

std::unique_ptr<CalendarEventCommandParser> commandParserIn(
    const char* zone, std::shared_ptr<const CalendarDateRecognizing> recognizer = nullptr) {
  std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(zone));
  return std::make_unique<CalendarEventCommandParser>(*timeZone, std::move(recognizer));
}

ParseResult event(const char* zone, const char* title, WallTime start, WallTime end, Source source) {
  auto payload = ConductorCalendarEventPayload::make(title, wallClock(zone, start), wallClock(zone, end),
                                                     source == Source::allDay, zone, source);
  EXPECT_TRUE(payload.has_value()) << title;
  return payload ? ParseResult{ParseResult::Event{*payload}} : clarify;
}

// How a result reads in a failure message.
std::string described(const ParseResult& result) {
  if (std::holds_alternative<ParseResult::NotCalendarIntent>(result.value)) return "notCalendarIntent";
  if (std::holds_alternative<ParseResult::NeedsClarification>(result.value)) return "needsClarification";
  const auto& payload = std::get<ParseResult::Event>(result.value).payload;
  return "event \"" + payload.title() + "\" " + std::to_string(millisecondsSince1970(payload.startDate())) + " to " +
         std::to_string(millisecondsSince1970(payload.endDate())) + " " +
         std::string(rawValue(payload.durationSource()));
}

// Saturday 3 May 2025, noon in Tokyo.
const WallTime saturdayNoon{2025, 5, 3, 12, 0};

struct Case {
  const char* locale;
  const char* transcript;
  ParseResult expected;
};

TEST(CalendarEventCommandParse, CommandsInTheSevenLanguages) {
  const auto parser = commandParserIn(tokyo);
  const ConductorDate now = wallClock(tokyo, saturdayNoon);
  const Case cases[] = {
      // English.
      {"en-US", "add dentist tomorrow at 3 pm to my calendar",
       event(tokyo, "dentist", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
      {"en-US", "Please add team lunch to my calendar day after tomorrow at 12:30 pm.",
       event(tokyo, "team lunch", {2025, 5, 5, 12, 30}, {2025, 5, 5, 13}, Source::defaultThirtyMinutes)},
      {"en-US", "add dentist tomorrow to my calendar", clarify},
      {"en-US", "add vacation all day tomorrow to my calendar",
       event(tokyo, "vacation", {2025, 5, 4}, {2025, 5, 5}, Source::allDay)},
      {"en-US", "add review tomorrow 15:00-16:30 to my calendar",
       event(tokyo, "review", {2025, 5, 4, 15}, {2025, 5, 4, 16, 30}, Source::spoken)},
      {"en-GB", "create standup 2025-05-06 09:15 in calendar",
       event(tokyo, "standup", {2025, 5, 6, 9, 15}, {2025, 5, 6, 9, 45}, Source::defaultThirtyMinutes)},
      // No calendar noun, or no verb of the noun's language.
      {"en-US", "schedule dentist tomorrow at 3 pm", notCalendar},
      {"en-US", "add dentist tomorrow at 3 pm", notCalendar},
      {"en-US", "put dentist in my calendar tomorrow at 3 pm", notCalendar},
      // Japanese: relative days, spoken times, yearless dates completed, all day.
      {"ja-JP", "明日の午後3時に歯医者を予定に追加",
       event(tokyo, "歯医者", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
      {"ja-JP", "5月6日の10時に会議を予定に登録してください",
       event(tokyo, "会議", {2025, 5, 6, 10}, {2025, 5, 6, 10, 30}, Source::defaultThirtyMinutes)},
      {"ja-JP", "カレンダーに明日の15時30分、打ち合わせを追加",
       event(tokyo, "打ち合わせ", {2025, 5, 4, 15, 30}, {2025, 5, 4, 16}, Source::defaultThirtyMinutes)},
      {"ja-JP", "明後日終日旅行の予定を追加",
       event(tokyo, "旅行", {2025, 5, 5}, {2025, 5, 6}, Source::allDay)},
      {"ja-JP", "明日の15:00〜16:00に会議を予定に追加",
       event(tokyo, "会議", {2025, 5, 4, 15}, {2025, 5, 4, 16}, Source::spoken)},
      // A yearless date that has passed this year is not moved to the next.
      {"ja-JP", "5月1日の10時に会議を予定に追加", clarify},
      {"ja-JP", "明日歯医者を予定に追加", clarify},
      // Chinese.
      {"zh-CN", "明天下午3点把开会添加到日历",
       event(tokyo, "开会", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
      {"zh-Hant-TW", "後天15時把看牙医加入我的行事历",
       event(tokyo, "看牙医", {2025, 5, 5, 15}, {2025, 5, 5, 15, 30}, Source::defaultThirtyMinutes)},
      {"zh-CN", "2025年5月6日15時把开会添加到日历",
       event(tokyo, "开会", {2025, 5, 6, 15}, {2025, 5, 6, 15, 30}, Source::defaultThirtyMinutes)},
      {"zh-CN", "明天全天把休假添加到日历", event(tokyo, "休假", {2025, 5, 4}, {2025, 5, 5}, Source::allDay)},
      // Only Japanese commands get the year; a Chinese yearless date is no date.
      {"zh-CN", "5月6日下午3点把开会添加到日历", clarify},
      // Korean.
      {"ko-KR", "내일 오후 3시에 회의를 캘린더에 추가해줘",
       event(tokyo, "회의", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
      {"ko-KR", "모레 종일 휴가를 일정에 등록",
       event(tokyo, "휴가", {2025, 5, 5}, {2025, 5, 6}, Source::allDay)},
      {"ko-KR", "내일 3시에 회의를 캘린더에 추가해줘", clarify},
      // German.
      {"de-DE", "morgen um 15 Uhr Zahnarzt in den Kalender eintragen",
       event(tokyo, "Zahnarzt", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
      {"de-AT", "übermorgen GANZTAGIG Urlaub zum Kalender hinzufügen",
       event(tokyo, "Urlaub", {2025, 5, 5}, {2025, 5, 6}, Source::allDay)},
      // French.
      {"fr-FR", "Ajoute dentiste à mon agenda demain à 15h30",
       event(tokyo, "dentiste", {2025, 5, 4, 15, 30}, {2025, 5, 4, 16}, Source::defaultThirtyMinutes)},
      {"fr-CA", "Ajouter congés au calendrier aujourd\u2019hui Toute La Journee",
       clarify},  // all day today, well after midnight
      {"fr-FR", "Créer congés au calendrier après-demain toute la journée",
       event(tokyo, "congés", {2025, 5, 5}, {2025, 5, 6}, Source::allDay)},
      // Spanish.
      {"es-ES", "Añade cena al calendario mañana a las 20",
       event(tokyo, "cena", {2025, 5, 4, 20}, {2025, 5, 4, 20, 30}, Source::defaultThirtyMinutes)},
      {"es-MX", "agrega vacaciones a mi calendario pasado mañana todo el dia",
       event(tokyo, "vacaciones", {2025, 5, 5}, {2025, 5, 6}, Source::allDay)},
  };
  for (const Case& c : cases) {
    const ParseResult result = parser->parse(c.transcript, c.locale, now);
    EXPECT_EQ(result, c.expected) << c.locale << " " << c.transcript << "\n  got " << described(result)
                                  << "\n  expected " << described(c.expected);
  }
}

TEST(CalendarEventCommandParse, RefusalsEndInAQuestionBack) {
  const auto parser = commandParserIn(tokyo);
  const ConductorDate now = wallClock(tokyo, saturdayNoon);
  const std::string command = "add dentist tomorrow at 3 pm to my calendar";
  // Trailing spaces are part of the transcript, and the title expression lets them be.
  const std::string at512 = command + std::string(512 - command.size(), ' ');
  const std::string over512 = at512 + " ";
  const Case cases[] = {
      // A relative day of another language, or any relative day under a locale we do not speak.
      {"en-US", "add dentist mañana at 3 pm to my calendar", clarify},
      {"ja-JP", "tomorrow 15時に歯医者を予定に追加", clarify},
      {"it-IT", "add dentist tomorrow at 3 pm to my calendar", clarify},
      {"", "add dentist today at 3 pm to my calendar", clarify},
      // Written dates need no language.
      {"it-IT", "add dentist 2025-05-04 15:00 to my calendar",
       event(tokyo, "dentist", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
      // Recurrence, invitations, places.
      {"en-US", "add standup every week tomorrow at 9 am to my calendar", clarify},
      {"en-US", "add lunch with Anna and invite her tomorrow at 1 pm to my calendar", clarify},
      {"en-US", "add lunch location cafe tomorrow at 1 pm to my calendar", clarify},
      {"ja-JP", "明日の15時に場所未定の会議を予定に追加", clarify},
      // Bounds on the transcript.
      {"en-US", at512.c_str(), event(tokyo, "dentist", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
      {"en-US", over512.c_str(), clarify},
      {"en-US", "add dentist tomorrow at 3 pm\nto my calendar", clarify},
      {"en-US", "add dentist\u200E tomorrow at 3 pm to my calendar", clarify},
      // Zero dates, two dates, a date of a form we do not read, a date in the past.
      {"en-US", "add dentist to my calendar", clarify},
      {"en-US", "add dentist tomorrow at 3 pm and today at 5 pm to my calendar", clarify},
      {"en-US", "add dentist on May 4 at 3 pm to my calendar", clarify},
      {"en-US", "add dentist next Sunday at 3 pm to my calendar", clarify},
      {"en-US", "add lunch today at 11 am to my calendar", clarify},
      {"en-US", "add dentist 2025-05-04 25:00 to my calendar", clarify},
      // No title.
      {"en-US", "add tomorrow at 3 pm to my calendar", clarify},
      {"en-US", "add to my calendar tomorrow at 3 pm something", clarify},
      // A time in a form the language does not rewrite is no explicit time.
      {"en-US", "add dentist tomorrow at 15 to my calendar", clarify},
      // Broken UTF-8 is repaired once and then judged like any text.
      {"en-US", "add dentist\xFF tomorrow at 3 pm to my calendar",
       event(tokyo, "dentist\uFFFD", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes)},
  };
  for (const Case& c : cases) {
    const ParseResult result = parser->parse(c.transcript, c.locale, now);
    EXPECT_EQ(result, c.expected) << c.locale << " " << c.transcript << "\n  got " << described(result);
  }
}

TEST(CalendarEventCommandParse, StartWindowIncludesItsEnds) {
  const auto parser = commandParserIn(tokyo);
  const auto at = [&](const char* transcript, WallTime now, double secondsLater = 0) {
    return parser->parse(transcript, "en-US", addingSeconds(wallClock(tokyo, now), secondsLater));
  };
  const char* threePm = "add call 2025-05-03 15:00 to my calendar";
  const ParseResult call = event(tokyo, "call", {2025, 5, 3, 15}, {2025, 5, 3, 15, 30}, Source::defaultThirtyMinutes);
  EXPECT_EQ(at(threePm, {2025, 5, 3, 15, 1}), call);
  EXPECT_EQ(at(threePm, {2025, 5, 3, 15, 1}, 1), clarify);
  // 732 days of 86400 s ahead; Tokyo keeps no daylight-saving time.
  const char* farAhead = "add trip 2027-05-05 12:00 to my calendar";
  const ParseResult trip = event(tokyo, "trip", {2027, 5, 5, 12}, {2027, 5, 5, 12, 30}, Source::defaultThirtyMinutes);
  EXPECT_EQ(at(farAhead, saturdayNoon), trip);
  EXPECT_EQ(at(farAhead, saturdayNoon, -1), clarify);
  // An all-day event for today starts at midnight: only in the day's first minute.
  const char* today = "add holiday all day today to my calendar";
  const ParseResult holiday = event(tokyo, "holiday", {2025, 5, 3}, {2025, 5, 4}, Source::allDay);
  EXPECT_EQ(at(today, {2025, 5, 3, 0, 0}), holiday);
  EXPECT_EQ(at(today, {2025, 5, 3, 0, 1}), holiday);
  EXPECT_EQ(at(today, {2025, 5, 3, 0, 1}, 1), clarify);
}

TEST(CalendarEventCommandParse, LengthsFromFiveMinutesToOneDay) {
  const auto parser = commandParserIn(tokyo);
  const ConductorDate now = wallClock(tokyo, saturdayNoon);
  EXPECT_EQ(parser->parse("add call tomorrow 15:00-15:05 to my calendar", "en-US", now),
            event(tokyo, "call", {2025, 5, 4, 15}, {2025, 5, 4, 15, 5}, Source::spoken));
  EXPECT_EQ(parser->parse("add call tomorrow 15:00-15:04 to my calendar", "en-US", now), clarify);
  EXPECT_EQ(parser->parse("add call tomorrow 00:00-23:59 to my calendar", "en-US", now),
            event(tokyo, "call", {2025, 5, 4}, {2025, 5, 4, 23, 59}, Source::spoken));
}

// Autumn 2025 in New York: 2 November has 25 hours, 9 March had 23.
TEST(CalendarEventCommandParse, AllDayEventsSpanTheCalendarDay) {
  const auto parser = commandParserIn(newYork);
  const ConductorDate now = wallClock(newYork, {2025, 2, 1, 9});
  EXPECT_EQ(parser->parse("add retreat all day 2025-11-02 to my calendar", "en-US", now), clarify);
  EXPECT_EQ(parser->parse("add retreat all day 2025-11-03 to my calendar", "en-US", now),
            event(newYork, "retreat", {2025, 11, 3}, {2025, 11, 4}, Source::allDay));
  const ParseResult spring = parser->parse("add retreat all day 2025-03-09 to my calendar", "en-US", now);
  ASSERT_TRUE(std::holds_alternative<ParseResult::Event>(spring.value)) << described(spring);
  const auto& payload = std::get<ParseResult::Event>(spring.value).payload;
  EXPECT_EQ(secondsBetween(payload.startDate(), payload.endDate()), 82800);
  EXPECT_EQ(payload.timeZoneIdentifier(), newYork);
  // A time said along with all day is not kept.
  EXPECT_EQ(parser->parse("add retreat all day 2025-03-10 15:00 to my calendar", "en-US", now),
            event(newYork, "retreat", {2025, 3, 10}, {2025, 3, 11}, Source::allDay));
}

// A recognizer that reports what the test gives it, for what the real one never reports.
class ScriptedRecognizer final : public CalendarDateRecognizing {
 public:
  explicit ScriptedRecognizer(std::optional<std::vector<CalendarDateMatch>> dates) : dates_(std::move(dates)) {}
  std::optional<std::vector<CalendarDateMatch>> dates(std::string_view, const icu::Calendar&) const override {
    return dates_;
  }

 private:
  std::optional<std::vector<CalendarDateMatch>> dates_;
};

TEST(CalendarEventCommandParse, RecognizerResultsAreCheckedBeforeUse) {
  const ConductorDate now = wallClock(tokyo, saturdayNoon);
  const ConductorDate three = wallClock(tokyo, {2025, 5, 4, 15});
  // "add 😀 at 15:00 to my calendar": the face is UTF-16 units 4 and 5, "at 15:00" is 7 to 15.
  const char* transcript = "add 😀 at 15:00 to my calendar";
  const auto parse = [&](std::optional<std::vector<CalendarDateMatch>> dates) {
    return commandParserIn(tokyo, std::make_shared<ScriptedRecognizer>(std::move(dates)))
        ->parse(transcript, "en-US", now);
  };
  const CalendarDateMatch at3{three, 0, 7, 15};
  EXPECT_EQ(parse(std::vector{at3}),
            event(tokyo, "😀", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes));
  EXPECT_EQ(parse(std::nullopt), clarify);
  EXPECT_EQ(parse(std::vector<CalendarDateMatch>{}), clarify);
  EXPECT_EQ(parse(std::vector{at3, at3}), clarify);
  // Ranges that split the face, run past the end or are reversed do not convert.
  for (auto [from, to] : {std::pair{5, 15}, std::pair{4, 5}, std::pair{7, 99}, std::pair{-1, 15}, std::pair{15, 7}})
    EXPECT_EQ(parse(std::vector{CalendarDateMatch{three, 0, from, to}}), clarify) << from << " " << to;
  // A spoken length counts from 300 s to 86400 s, both included.
  for (auto [seconds, accepted] : {std::pair{299.0, false}, std::pair{300.0, true}, std::pair{86400.0, true},
                                   std::pair{86400.5, false}}) {
    const ParseResult result = parse(std::vector{CalendarDateMatch{three, seconds, 7, 15}});
    EXPECT_EQ(std::holds_alternative<ParseResult::Event>(result.value), accepted) << seconds;
  }
  // A start the payload cannot hold.
  EXPECT_EQ(parse(std::vector{CalendarDateMatch{conductorDate(std::nan("")), 0, 7, 15}}), clarify);
}

TEST(CalendarEventCommandParse, TheSameInputAlwaysGivesTheSameResult) {
  const ConductorDate now = wallClock(tokyo, saturdayNoon);
  const char* transcripts[] = {"add dentist tomorrow at 3 pm to my calendar", "明日の午後3時に歯医者を予定に追加",
                               "add dentist tomorrow to my calendar", "add milk to the list"};
  for (const char* transcript : transcripts) {
    const ParseResult first = commandParserIn(tokyo)->parse(transcript, "en-US", now);
    const auto parser = commandParserIn(tokyo);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(parser->parse(transcript, "en-US", now), first) << transcript;
  }
}

// Sets TZ for one test and puts the old value back.
class HostZone {
 public:
  HostZone() {
    if (const char* old = std::getenv("TZ")) old_ = old;
  }
  ~HostZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
  }
  void set(const char* zone) { setenv("TZ", zone, 1); }

 private:
  std::optional<std::string> old_;
};

TEST(CalendarEventCommandParse, TheApplicationsParserFollowsTheHostZone) {
  HostZone host;
  const SystemTimeZoneCalendarEventCommandParser parser;
  const ConductorDate now = wallClock("UTC", {2025, 5, 3, 1});
  const char* transcript = "add dentist tomorrow at 3 pm to my calendar";
  host.set(tokyo);
  EXPECT_EQ(parser.parse(transcript, "en-US", now),
            event(tokyo, "dentist", {2025, 5, 4, 15}, {2025, 5, 4, 15, 30}, Source::defaultThirtyMinutes));
  // Still 2 May in New York: tomorrow is the 3rd.
  host.set(newYork);
  EXPECT_EQ(parser.parse(transcript, "en-US", now),
            event(newYork, "dentist", {2025, 5, 3, 15}, {2025, 5, 3, 15, 30}, Source::defaultThirtyMinutes));
}

}  // namespace
}  // namespace kiv
