#include "KivVeskVoice/ConductorBackends/CalendarDateRecognizer.h"

#include "KivVeskVoice/ConductorBackends/CalendarCommandExpressions.h"
#include "KivVeskVoice/ConductorBackends/CalendarSpokenTime.h"

#include <unicode/uniset.h>

#include <memory>

namespace kiv {

namespace {

namespace Expressions = CalendarCommandExpressions;
using CalendarSpokenTime::Clock;
using Expressions::Match;
using Expressions::Range;

// Group 1 of every spoken time pattern: the ISO date that the time follows.
constexpr std::string_view isoDateGroup = R"re((\d{4}-\d{2}-\d{2}))re";

// ASCII digits only, so that every number read is one the integer parse accepts.
// Groups 1–3: ISO; 4–6: 年月日; 7–9: 년월일.
constexpr std::string_view writtenDateExpression =
    R"re(([0-9]{4})-([0-9]{2})-([0-9]{2})|([0-9]{4})年\s*([0-9]{1,2})月\s*([0-9]{1,2})日|([0-9]{4})년\s*([0-9]{1,2})월\s*([0-9]{1,2})일)re";
// Japanese may put の between the date and its time.
constexpr std::string_view isoTimeExpression = R"re((?:\s*の)?\s*([0-9]{1,2})[:：]([0-9]{2}))re";
constexpr std::string_view rangeEndExpression = R"re(\s*[-–~〜]\s*([0-9]{1,2})[:：]([0-9]{2}))re";
// A range marker before an hour: a range is being said, readable or not. A year after it
// begins another date instead.
constexpr std::string_view rangeMarkerExpression = R"re(\s*[-–~〜]\s*[0-9]{1,2}(?![0-9]))re";
// What a date may not touch: digits and letters, except Chinese, Japanese and Korean script,
// which is written without spaces around dates.
constexpr std::u16string_view wordLikeSet =
    u"[[\\p{L}\\p{M}\\p{Nd}_]-[\\p{sc=Han}\\p{sc=Hiragana}\\p{sc=Katakana}\\p{sc=Hangul}\\u30FC\\uFF70]]";

struct WrittenTime {
  const LocalizedTimePattern* pattern;
  std::unique_ptr<icu::RegexPattern> expression;  // the pattern without its leading date group
};

struct RecognizerExpressions {
  std::unique_ptr<icu::RegexPattern> date;
  std::unique_ptr<icu::RegexPattern> isoTime;
  std::unique_ptr<icu::RegexPattern> rangeEnd;
  std::unique_ptr<icu::RegexPattern> rangeMarker;
  std::vector<WrittenTime> writtenTimes;  // Japanese, Chinese, Korean; the earlier wins a tie
  std::unique_ptr<icu::UnicodeSet> wordLike;
  bool ready = false;
};

RecognizerExpressions compileRecognizerExpressions() {
  RecognizerExpressions out;
  out.date = Expressions::compile(writtenDateExpression, 0);
  out.isoTime = Expressions::compile(isoTimeExpression, 0);
  out.rangeEnd = Expressions::compile(rangeEndExpression, 0);
  out.rangeMarker = Expressions::compile(rangeMarkerExpression, 0);
  for (SupportedLanguage language : {SupportedLanguage::japanese, SupportedLanguage::chinese, SupportedLanguage::korean}) {
    for (const LocalizedTimePattern& pattern : localizedTimePatterns(language)) {
      if (!pattern.expression.starts_with(isoDateGroup)) continue;
      auto expression = Expressions::compile(pattern.expression.substr(isoDateGroup.size()), UREGEX_CASE_INSENSITIVE);
      if (expression) out.writtenTimes.push_back({&pattern, std::move(expression)});
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  out.wordLike = std::make_unique<icu::UnicodeSet>(
      icu::UnicodeString(wordLikeSet.data(), static_cast<int32_t>(wordLikeSet.size())), status);
  if (U_FAILURE(status)) out.wordLike.reset();
  out.ready = out.date && out.isoTime && out.rangeEnd && out.rangeMarker && out.wordLike;
  return out;
}

const RecognizerExpressions& expressions() {
  static const RecognizerExpressions compiled = compileRecognizerExpressions();
  return compiled;
}

struct CalendarDay {
  int year;
  int month;
  int day;
};

int groupNumber(const Match& match, int group, const icu::UnicodeString& text) {
  return CalendarSpokenTime::decimalInteger(Expressions::utf8(text, *match.group(group))).value_or(-1);
}

// The day a date match names and whether it is an ISO date.
std::pair<CalendarDay, bool> writtenDay(const Match& match, const icu::UnicodeString& text) {
  const int first = match.group(1) ? 1 : match.group(4) ? 4 : 7;
  return {{groupNumber(match, first, text), groupNumber(match, first + 1, text), groupNumber(match, first + 2, text)},
          first == 1};
}

std::optional<Clock> isoClock(const Match& match, const icu::UnicodeString& text) {
  const int hour = groupNumber(match, 1, text);
  const int minute = groupNumber(match, 2, text);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return Clock{hour, minute};
}

// The instant of that wall-clock time on that day; none for a day the calendar does not have or
// a time that a clock change skips.
std::optional<ConductorDate> instant(icu::Calendar& calendar, CalendarDay day, Clock clock) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.clear();
  calendar.setLenient(false);
  calendar.set(day.year, day.month - 1, day.day, clock.hour, clock.minute, 0);
  const UDate moment = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  calendar.setLenient(true);
  calendar.setTime(moment, status);
  const bool same = calendar.get(UCAL_YEAR, status) == day.year && calendar.get(UCAL_MONTH, status) == day.month - 1 &&
                    calendar.get(UCAL_DATE, status) == day.day &&
                    calendar.get(UCAL_HOUR_OF_DAY, status) == clock.hour &&
                    calendar.get(UCAL_MINUTE, status) == clock.minute;
  if (U_FAILURE(status) || !same) return std::nullopt;
  return conductorDate(moment);
}

bool isWordLikeAt(const RecognizerExpressions& e, const icu::UnicodeString& text, int32_t index) {
  return index >= 0 && index < text.length() && e.wordLike->contains(text.char32At(index));
}

// The date of `date` with the time and range that follow it, or none.
std::optional<CalendarDateMatch> recognized(const RecognizerExpressions& e, const Match& date,
                                            const icu::UnicodeString& text, icu::Calendar& calendar) {
  const Range whole = *date.group(0);
  if (whole.first > 0 && isWordLikeAt(e, text, text.moveIndex32(whole.first, -1))) return std::nullopt;
  const auto [day, iso] = writtenDay(date, text);
  int32_t end = whole.second;
  std::optional<Clock> clock;
  std::optional<Clock> rangeEnd;
  if (iso) {
    if (auto time = Expressions::matchAt(*e.isoTime, text, end)) {
      clock = isoClock(*time, text);
      if (!clock) return std::nullopt;
      end = time->group(0)->second;
      if (auto range = Expressions::matchAt(*e.rangeEnd, text, end)) {
        rangeEnd = isoClock(*range, text);
        if (!rangeEnd) return std::nullopt;
        end = range->group(0)->second;
      } else if (Expressions::matchAt(*e.rangeMarker, text, end)) {
        return std::nullopt;
      }
    }
  } else {
    // The longest spoken time that follows decides; an unreadable one refuses the date.
    const WrittenTime* best = nullptr;
    std::optional<Match> bestMatch;
    for (const WrittenTime& time : e.writtenTimes) {
      auto match = Expressions::matchAt(*time.expression, text, end);
      if (match && (!bestMatch || match->group(0)->second > bestMatch->group(0)->second)) {
        best = &time;
        bestMatch = std::move(match);
      }
    }
    if (best) {
      clock = CalendarSpokenTime::spokenClock(*best->pattern, *bestMatch, text, 1);
      if (!clock) return std::nullopt;
      end = bestMatch->group(0)->second;
    }
  }
  if (isWordLikeAt(e, text, end)) return std::nullopt;

  const auto start = instant(calendar, day, clock.value_or(Clock{12, 0}));
  if (!start) return std::nullopt;
  double duration = 0;
  if (rangeEnd) {
    const auto finish = instant(calendar, day, *rangeEnd);
    if (!finish || !(*finish > *start)) return std::nullopt;
    duration = secondsBetween(*start, *finish);
  }
  return CalendarDateMatch{*start, duration, whole.first, end};
}

}  // namespace

std::optional<std::vector<CalendarDateMatch>> CalendarDateRecognizer::dates(std::string_view text,
                                                                            const icu::Calendar& calendar) const {
  const RecognizerExpressions& e = expressions();
  if (!e.ready) return std::nullopt;
  const icu::UnicodeString text16 = Expressions::utf16(text);
  std::unique_ptr<icu::Calendar> working(calendar.clone());
  std::vector<CalendarDateMatch> out;
  for (const Match& date : Expressions::allMatches(*e.date, text16)) {
    // A date inside the time or range of the one before cannot be; skip what was read.
    if (!out.empty() && date.group(0)->first < out.back().utf16End) continue;
    if (auto found = recognized(e, date, text16, *working)) out.push_back(*found);
  }
  return out;
}

}  // namespace kiv
