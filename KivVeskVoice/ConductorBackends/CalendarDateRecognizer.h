#pragma once
// The date recognizer of the calendar command parser. It understands a small set of written
// forms and nothing else, so that a date in any other form is refused rather than guessed:
// - an ISO date "yyyy-MM-dd", alone or followed by a 24-hour time "H:mm" or "HH:mm" (colon or
//   full-width colon; a space or の may stand between), which may be followed by the end of a range ("-", "–", "~" or "〜" and
//   a second time) that gives the spoken duration; an end not after the start gives no match;
// - "yyyy年M月d日" and Korean "yyyy년 M월 d일", alone or followed by a time in the Japanese,
//   Chinese or Korean spoken forms (午後3時, 15時30分, 下午3点, 오후 3시에, …).
// A date is a word of its own: next to digits or to letters other than Chinese, Japanese and
// Korean script it is not read. An impossible date or time (2025-02-30, 25:00, a wall time that
// a clock change skips), or an unreadable range end, gives no match for that date. A date
// without a time starts at noon; only the day counts then.
#include "KivVeskVoice/ConductorBackends/CalendarDateRecognizing.h"

namespace kiv {

class CalendarDateRecognizer final : public CalendarDateRecognizing {
 public:
  std::optional<std::vector<CalendarDateMatch>> dates(std::string_view text,
                                                      const icu::Calendar& calendar) const override;
};

}  // namespace kiv
