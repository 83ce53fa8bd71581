#include "KivVeskVoice/ConductorBackends/CalendarDateRecognizer.h"

#include "KivVeskVoice/ConductorBackends/tests/CalendarTestClock.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

using CalendarTestClock::calendarIn;
using CalendarTestClock::tokyo;
using CalendarTestClock::WallTime;
using CalendarTestClock::wallClock;

struct Expected {
  WallTime start;
  double duration;
  std::int32_t utf16Start;
  std::int32_t utf16End;
};

std::vector<CalendarDateMatch> recognizedIn(const char* zone, const std::string& text) {
  const auto dates = CalendarDateRecognizer().dates(text, *calendarIn(zone));
  EXPECT_TRUE(dates.has_value());
  return dates.value_or(std::vector<CalendarDateMatch>{});
}

CalendarDateMatch matchOf(const char* zone, const Expected& e) {
  return {wallClock(zone, e.start), e.duration, e.utf16Start, e.utf16End};
}

TEST(CalendarDateRecognizer, EachWrittenFormGivesOneMatchWithItsTime) {
  struct Case {
    const char* text;
    Expected match;
  };
  const Case cases[] = {
      // A date alone starts at noon.
      {"2025-05-04", {{2025, 5, 4, 12, 0}, 0, 0, 10}},
      {"add dentist 2025-05-04 15:00 to my calendar", {{2025, 5, 4, 15, 0}, 0, 12, 28}},
      {"2025-05-04 9:05.", {{2025, 5, 4, 9, 5}, 0, 0, 15}},
      {"2025-05-04 00:00", {{2025, 5, 4, 0, 0}, 0, 0, 16}},
      {"2025-05-04 15：30", {{2025, 5, 4, 15, 30}, 0, 0, 16}},
      {"2025-05-0415:00", {{2025, 5, 4, 15, 0}, 0, 0, 15}},
      {"2025-05-04の15:00に", {{2025, 5, 4, 15, 0}, 0, 0, 16}},
      // Glued to Japanese, Chinese or Korean text on either side.
      {"2025-05-04 15:00に歯医者を予定に追加", {{2025, 5, 4, 15, 0}, 0, 0, 16}},
      {"会議2025-05-04 15:00を追加", {{2025, 5, 4, 15, 0}, 0, 2, 18}},
      {"2025-05-04 15:00把开会添加到日历", {{2025, 5, 4, 15, 0}, 0, 0, 16}},
      {"2025-05-04에 휴가", {{2025, 5, 4, 12, 0}, 0, 0, 10}},
      // A range gives the spoken duration.
      {"2025-05-04 15:00-16:30", {{2025, 5, 4, 15, 0}, 5400, 0, 22}},
      {"add call 2025-05-04 15:00 – 16:00 to my calendar", {{2025, 5, 4, 15, 0}, 3600, 9, 33}},
      {"2025-05-04 15:00~15:05", {{2025, 5, 4, 15, 0}, 300, 0, 22}},
      {"2025-05-04 15:00〜17:00に会議", {{2025, 5, 4, 15, 0}, 7200, 0, 22}},
      {"2025-05-04 15:00 - meeting", {{2025, 5, 4, 15, 0}, 0, 0, 16}},
      // Dates with 年月日 or 년월일, alone or with a Japanese, Chinese or Korean time.
      {"2025年5月6日", {{2025, 5, 6, 12, 0}, 0, 0, 9}},
      {"2025年5月6日の午後3時に会議", {{2025, 5, 6, 15, 0}, 0, 0, 14}},
      {"2025年5月6日の午前12時", {{2025, 5, 6, 0, 0}, 0, 0, 15}},
      {"2025年5月6日10時30分", {{2025, 5, 6, 10, 30}, 0, 0, 15}},
      {"2025年 12月 24日 の 9時", {{2025, 12, 24, 9, 0}, 0, 0, 18}},
      {"2025年12月24日下午3点", {{2025, 12, 24, 15, 0}, 0, 0, 15}},
      {"2025年12月24日15:20点", {{2025, 12, 24, 15, 20}, 0, 0, 17}},
      {"2025년 5월 6일", {{2025, 5, 6, 12, 0}, 0, 0, 11}},
      {"2025년 5월 6일 오후 3시 30분에 회의", {{2025, 5, 6, 15, 30}, 0, 0, 22}},
      // UTF-16 units: each face is two, and a Han character outside the BMP is glued text.
      {"😀😀 2025-05-04 15:00 😀", {{2025, 5, 4, 15, 0}, 0, 5, 21}},
      {"𠮷𠮷2025年5月6日の15時", {{2025, 5, 6, 15, 0}, 0, 4, 17}},
  };
  for (const Case& c : cases) {
    const auto matches = recognizedIn(tokyo, c.text);
    ASSERT_EQ(matches.size(), 1u) << c.text;
    EXPECT_EQ(matches.front(), matchOf(tokyo, c.match)) << c.text;
  }
}

TEST(CalendarDateRecognizer, EveryDateIsAMatchOfItsOwn) {
  const auto matches = recognizedIn(tokyo, "2025-05-04 15:00 and 2025年5月6日 or 2025-05-07 09:00-10:00 - 2025-05-08");
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0], matchOf(tokyo, {{2025, 5, 4, 15, 0}, 0, 0, 16}));
  EXPECT_EQ(matches[1], matchOf(tokyo, {{2025, 5, 6, 12, 0}, 0, 21, 30}));
  EXPECT_EQ(matches[2], matchOf(tokyo, {{2025, 5, 7, 9, 0}, 3600, 34, 56}));
  EXPECT_EQ(matches[3], matchOf(tokyo, {{2025, 5, 8, 12, 0}, 0, 59, 69}));
}

TEST(CalendarDateRecognizer, OtherFormsAndImpossibleDatesAreNoMatch) {
  for (const char* text : {
           // Forms outside the set: month names, weekdays, other separators, yearless dates.
           "May 4, 2025", "4 May 2025", "Sunday at 3 pm", "5/4", "2025/05/04", "04.05.2025", "5月6日の10時",
           "5월 6일", "2025-5-4", "25-05-04",
           // Impossible days and times, and ranges that end too early or cannot be read.
           "2025-02-29", "2025-13-01", "2025-04-31", "0000-01-01", "2025-05-04 24:00", "2025-05-04 15:75",
           "2025-05-04 15:00-14:00", "2025-05-04 15:00-15:00", "2025-05-04 15:00-25:00", "2025-05-04 15:00〜16時",
           "2025-05-04 15:00 - 16", "2025年5月6日の午後13時", "2025年5月6日の25時", "2025年2月30日",
           // Touching digits or Latin letters.
           "x2025-05-04", "12025-05-04", "2025-05-045", "2025-05-04T15:00", "2025-05-04x 15:00",
           "2025-05-04 15:00pm", "2025年5月6日15:00", "２０２５-05-04"}) {
    EXPECT_TRUE(recognizedIn(tokyo, text).empty()) << text;
  }
  EXPECT_TRUE(recognizedIn(tokyo, "").empty());
}

TEST(CalendarDateRecognizer, WallTimesAreReadInTheCalendarsZone) {
  constexpr const char* newYork = CalendarTestClock::newYork;
  // The same written time is a different instant in another zone.
  EXPECT_EQ(recognizedIn(newYork, "2025-05-04 15:00").front().start, wallClock(newYork, {2025, 5, 4, 15, 0}));
  EXPECT_NE(recognizedIn(newYork, "2025-05-04 15:00").front().start, recognizedIn(tokyo, "2025-05-04 15:00").front().start);
  // 02:30 does not exist on the morning of the spring change; a range across it is an hour long.
  EXPECT_TRUE(recognizedIn(newYork, "2025-03-09 02:30").empty());
  EXPECT_EQ(recognizedIn(newYork, "2025-03-09 01:00-03:00").front().durationSeconds, 3600);
  // On the autumn change 01:00 to 02:00 spans two hours.
  EXPECT_EQ(recognizedIn(newYork, "2025-11-02 00:30-02:00").front().durationSeconds, 9000);
}

}  // namespace
}  // namespace kiv
