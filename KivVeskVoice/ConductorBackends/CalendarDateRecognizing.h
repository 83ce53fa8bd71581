#pragma once
// Finds the dates in the text of a calendar command, in place of a platform date detector.
// The calendar command parser runs it on text whose relative days and spoken times it has
// already rewritten, and accepts a command only when exactly one date is found.
#include "conductorcore/ConductorDate.h"

#include <unicode/calendar.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv {

struct CalendarDateMatch {
  ConductorDate start;          // the date (and its time, when one was written) in the calendar's zone
  double durationSeconds = 0;   // above 0 only for a spoken span, such as a time range
  std::int32_t utf16Start = 0;  // [utf16Start, utf16End) in UTF-16 code units of the searched text
  std::int32_t utf16End = 0;
  friend bool operator==(const CalendarDateMatch&, const CalendarDateMatch&) = default;
};

class CalendarDateRecognizing {
 public:
  virtual ~CalendarDateRecognizing() = default;
  // Every date in `text`, in text order; a date and its time are one match. Dates are read in
  // `calendar` and its zone. None when the recognizer cannot work at all.
  virtual std::optional<std::vector<CalendarDateMatch>> dates(std::string_view text,
                                                              const icu::Calendar& calendar) const = 0;
};

}  // namespace kiv
