#pragma once
// Reading a spoken time out of a match of one of the vocabulary's time patterns: the hour on a
// 24-hour clock and the minute. Shared by the parser, which rewrites times after an ISO date,
// and the date recognizer, which reads the same forms after a date written with 年月日.
// Internal to the calendar command parser.
#include "KivVeskVoice/ConductorBackends/CalendarCommandExpressions.h"
#include "KivVeskVoice/ConductorBackends/CalendarCommandVocabulary.h"

#include <optional>
#include <string_view>

namespace kiv::CalendarSpokenTime {

struct Clock {
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  friend bool operator==(const Clock&, const Clock&) = default;
};

// A decimal integer written in ASCII digits, with an optional sign; nothing else.
std::optional<int> decimalInteger(std::string_view text);

// The hour on a 24-hour clock, or none when the hour and period do not make one.
std::optional<int> normalizedHour(int hour, std::optional<std::string_view> period, const TimeSystem& timeSystem);

// The clock that `match` of `pattern` says, or none when its hour or minute is missing, not a
// number or out of range. Every group index of the pattern is read `groupShift` lower: 1 where
// the expression was compiled without its leading date group.
std::optional<Clock> spokenClock(const LocalizedTimePattern& pattern, const CalendarCommandExpressions::Match& match,
                                 const icu::UnicodeString& text, int groupShift = 0);

}  // namespace kiv::CalendarSpokenTime
