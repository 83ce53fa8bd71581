#pragma once
// Fixed zones and wall-clock instants for the calendar parser's tests: no test reads the
// machine's clock or zone.
#include "conductorcore/ConductorDate.h"

#include <gtest/gtest.h>
#include <unicode/gregocal.h>

#include <memory>

namespace kiv::CalendarTestClock {

inline constexpr const char* tokyo = "Asia/Tokyo";
inline constexpr const char* newYork = "America/New_York";

struct WallTime {
  int year;
  int month;
  int day;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline std::unique_ptr<icu::Calendar> calendarIn(const char* zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(zone), status);
  EXPECT_TRUE(U_SUCCESS(status));
  return calendar;
}

// A wall-clock time in `zone`, as an instant.
inline ConductorDate wallClock(const char* zone, WallTime time) {
  auto calendar = calendarIn(zone);
  UErrorCode status = U_ZERO_ERROR;
  calendar->clear();
  calendar->set(time.year, time.month - 1, time.day, time.hour, time.minute, time.second);
  const UDate instant = calendar->getTime(status);
  EXPECT_TRUE(U_SUCCESS(status));
  return conductorDate(instant);
}

inline ConductorDate wallClock(const char* zone, int year, int month, int day, int hour, int minute = 0) {
  return wallClock(zone, WallTime{year, month, day, hour, minute});
}

}  // namespace kiv::CalendarTestClock
