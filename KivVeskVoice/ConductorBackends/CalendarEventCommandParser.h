#pragma once
// Decides, without a model and without the network, whether a spoken command adds one event to
// the calendar, refusing rather than guessing: exactly one date must be found, a timed event
// needs an explicit time, recurrence, invitations and places are refused, and every bound ends
// in a request for clarification. Its text steps: the write intent, the language of the locale,
// relative days and spoken times rewritten as ISO dates and times, yearless Japanese dates
// completed, all-day markers, unsupported fields and the title; the date recognizer then reads
// the one date of the rewritten text.
//
// Calendar arithmetic is Gregorian in the parser's time zone. The parser holds only immutable
// values, so one instance may be used from any thread. Nothing here is logged: a transcript is
// the user's text.
#include "KivVeskVoice/ConductorBackends/CalendarCommandVocabulary.h"
#include "KivVeskVoice/ConductorBackends/CalendarDateRecognizing.h"
#include "KivVeskVoice/ConductorContracts/CalendarEventCommandParsing.h"
#include "conductorcore/ConductorDate.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

class CalendarEventCommandParser final : public CalendarEventCommandParsing {
 public:
  static constexpr std::size_t maximumTitleScalars = 120;
  static constexpr std::size_t maximumTranscriptScalars = 512;
  // An event may start from this long before the present ...
  static constexpr double earliestStartSeconds = -60;
  // ... to 732 days after it, both ends included.
  static constexpr double latestStartSeconds = 63244800;
  static constexpr double defaultDurationSeconds = 1800;
  static constexpr double minimumDurationSeconds = 300;
  static constexpr double maximumDurationSeconds = 86400;

  // The calendar is Gregorian in `timeZone`; both are fixed for the parser's life. Without a
  // recognizer the parser uses `CalendarDateRecognizer`.
  explicit CalendarEventCommandParser(const icu::TimeZone& timeZone,
                                      std::shared_ptr<const CalendarDateRecognizing> recognizer = nullptr);
  ~CalendarEventCommandParser() override;
  CalendarEventCommandParser(const CalendarEventCommandParser&) = delete;
  CalendarEventCommandParser& operator=(const CalendarEventCommandParser&) = delete;

  const icu::TimeZone& timeZone() const { return *timeZone_; }
  const icu::Calendar& calendar() const { return *calendar_; }
  const std::string& timeZoneIdentifier() const { return timeZoneIdentifier_; }

  // The first step that decides ends the call: no calendar write, then the bounds on the
  // transcript, relative days of another language, exactly one recognized date, an explicit
  // time unless all day, the title, unsupported fields, the start window, the payload's own
  // checks and the length.
  CalendarEventCommandParseResult parse(std::string_view transcript, std::string_view localeIdentifier,
                                        ConductorDate now) const override;

  // A noun and a verb of the same language's row, compared folded (case, accents, width).
  static bool isCalendarWriteIntent(std::string_view transcript);
  // Controls, format characters and the bidirectional controls.
  static bool containsUnsafeScalar(std::string_view text);
  // The language of a locale identifier's first subtag ("zh-Hant-TW" is Chinese).
  static std::optional<SupportedLanguage> supportedLanguage(std::string_view localeIdentifier);
  // Whether one of the language's relative days occurs in `text`: a whole word where the term
  // needs word boundaries (ignoring case), else as plain text ignoring case and width.
  static bool containsRelativeDayTerm(std::string_view text, SupportedLanguage language);

  // Relative days become ISO dates, then the language's spoken times after an ISO date become
  // "yyyy-MM-dd HH:mm", then (Japanese) yearless dates get the current year. Without a
  // language the text is returned unchanged.
  std::string canonicalizingRelativeDays(std::string_view text, std::optional<SupportedLanguage> language,
                                         ConductorDate now) const;
  // "yyyy-MM-dd" of `date` in the parser's time zone.
  std::string isoDateString(ConductorDate date) const;
  static std::string normalizingLocalizedTime(std::string_view text, SupportedLanguage language);
  static std::string applyingLocalizedTimePattern(const LocalizedTimePattern& pattern, std::string_view text);
  // The hour on a 24-hour clock, or none when the hour and period do not make one.
  static std::optional<int> normalizedHour(int hour, std::optional<std::string_view> period,
                                           const TimeSystem& timeSystem);
  // 5月3日 becomes 2025年5月3日 in 2025; a date that has its year is left as it is.
  std::string canonicalizingYearlessJapaneseDates(std::string_view text, ConductorDate now) const;

  // Whether the text of a detected date says a time.
  static bool containsExplicitTime(std::string_view dateText);
  // Compared ignoring case and accents.
  static bool containsAllDayMarker(std::string_view transcript);
  // Every all-day marker cut out, wherever it occurs, ignoring case and accents.
  static std::string removingAllDayMarkers(std::string_view text);
  // The title around the date token, by the first title expression that matches; none when
  // that title is empty, too long or unsafe, or when no expression matches.
  static std::optional<std::string> extractedTitle(std::string_view titleText);
  // Recurrence, attendees, invitations, places or links.
  static bool containsUnsupportedCalendarFields(std::string_view transcript);

 private:
  // `now` moved by whole days in the calendar (not wrapping); none when the calendar refuses.
  std::optional<ConductorDate> addingDays(ConductorDate now, int days) const;

  // The start and end of the event of `match`, with where its length came from; none when the
  // calendar cannot give an all-day end.
  struct Timing {
    ConductorDate start;
    ConductorDate end;
    ConductorCalendarDurationSource source;
  };
  std::optional<Timing> timing(const CalendarDateMatch& match, bool isAllDay) const;

  std::unique_ptr<icu::TimeZone> timeZone_;
  std::unique_ptr<icu::Calendar> calendar_;
  std::shared_ptr<const CalendarDateRecognizing> recognizer_;
  std::string timeZoneIdentifier_;
};

// The application's parser: it follows the host's time zone, read through ICU at each parse,
// so that a change of zone takes effect with the next command. The parser of a zone is built
// when that zone is first met and kept while the zone stays.
class SystemTimeZoneCalendarEventCommandParser final : public CalendarEventCommandParsing {
 public:
  CalendarEventCommandParseResult parse(std::string_view transcript, std::string_view localeIdentifier,
                                        ConductorDate now) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const CalendarEventCommandParser> current_;
};

}  // namespace kiv
