#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"

#include "KivVeskVoice/ConductorBackends/CalendarCommandExpressions.h"
#include "KivVeskVoice/ConductorBackends/CalendarDateRecognizer.h"
#include "KivVeskVoice/ConductorBackends/CalendarSpokenTime.h"
#include "common/TextUnits.h"
#include "conductorcore/ConductorValidation.h"
#include "textcore/TextFolding.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdio>

namespace kiv {

namespace {

namespace Expressions = CalendarCommandExpressions;
using Expressions::Range;

// Plain terms ignore case and width; all-day markers ignore case and accents.
constexpr FoldingScope plainTermFolding{.diacritics = false, .width = true};
constexpr FoldingScope allDayMarkerFolding{.diacritics = true, .width = false};

std::size_t languageIndex(SupportedLanguage language) { return static_cast<std::size_t>(language); }

const icu::RegexPattern* vocabularyPattern(const LocalizedTimePattern& pattern) {
  const auto& compiled = Expressions::compiled();
  for (SupportedLanguage language : SupportedLanguages::allCases) {
    const auto patterns = localizedTimePatterns(language);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (&patterns[i] == &pattern) return compiled.times[languageIndex(language)][i].get();
    }
  }
  return nullptr;
}

// The whole match replaced by "date HH:mm", or none when the match is skipped.
std::optional<icu::UnicodeString> rewrittenTime(const LocalizedTimePattern& pattern, const Expressions::Match& match,
                                                const icu::UnicodeString& text) {
  const auto date = match.group(1);
  if (!match.group(0) || !date) return std::nullopt;
  const auto clock = CalendarSpokenTime::spokenClock(pattern, match, text);
  if (!clock) return std::nullopt;
  char digits[8];
  std::snprintf(digits, sizeof digits, " %02d:%02d", clock->hour, clock->minute);
  icu::UnicodeString out(text, date->first, date->second - date->first);
  out.append(icu::UnicodeString(digits, -1, US_INV));
  return out;
}

// Whether `index` lies within the text and not inside a surrogate pair.
bool isScalarBoundary(const icu::UnicodeString& text, int32_t index) {
  if (index < 0 || index > text.length()) return false;
  return index == 0 || index == text.length() || text.getChar32Start(index) == index;
}

bool containsFolded(const icu::UnicodeString& text, std::string_view needle, FoldingScope scope) {
  return !foldedOccurrences(text, Expressions::utf16(needle), scope).empty();
}

}  // namespace

CalendarEventCommandParser::CalendarEventCommandParser(const icu::TimeZone& timeZone,
                                                       std::shared_ptr<const CalendarDateRecognizing> recognizer)
    : timeZone_(timeZone.clone()), recognizer_(std::move(recognizer)) {
  UErrorCode status = U_ZERO_ERROR;
  calendar_ = std::make_unique<icu::GregorianCalendar>(*timeZone_, icu::Locale("en_US_POSIX"), status);
  if (!recognizer_) recognizer_ = std::make_shared<CalendarDateRecognizer>();
  icu::UnicodeString identifier;
  timeZone_->getID(identifier);
  timeZoneIdentifier_ = Expressions::utf8(identifier);
  // Loads the shared expressions now rather than within the first parse.
  Expressions::compiled();
}

CalendarEventCommandParser::~CalendarEventCommandParser() = default;

CalendarEventCommandParseResult CalendarEventCommandParser::parse(std::string_view spoken,
                                                                  std::string_view localeIdentifier,
                                                                  ConductorDate now) const {
  using Result = CalendarEventCommandParseResult;
  const Result clarify{Result::NeedsClarification{}};
  const std::string transcript = sanitizeUtf8(spoken);

  if (!isCalendarWriteIntent(transcript)) return Result{Result::NotCalendarIntent{}};
  if (scalarCount(transcript) > maximumTranscriptScalars || containsUnsafeScalar(transcript)) return clarify;
  const auto language = supportedLanguage(localeIdentifier);
  // A relative day of another language would not be rewritten, and so would be guessed at.
  for (SupportedLanguage other : SupportedLanguages::allCases) {
    if (other != language && containsRelativeDayTerm(transcript, other)) return clarify;
  }
  const std::string text = canonicalizingRelativeDays(transcript, language, now);

  const auto dates = recognizer_->dates(text, *calendar_);
  if (!dates || dates->size() != 1) return clarify;
  const CalendarDateMatch& date = dates->front();
  icu::UnicodeString titleText = Expressions::utf16(text);
  const bool convertible = date.utf16Start <= date.utf16End && isScalarBoundary(titleText, date.utf16Start) &&
                           isScalarBoundary(titleText, date.utf16End);
  if (!convertible) return clarify;
  const std::string matchedText = Expressions::utf8(titleText, {date.utf16Start, date.utf16End});

  // The all-day words are looked for in what was said, not in the rewritten text.
  const bool isAllDay = containsAllDayMarker(transcript);
  if (!isAllDay && !containsExplicitTime(matchedText)) return clarify;
  titleText.replaceBetween(date.utf16Start, date.utf16End, Expressions::utf16(calendarDateToken));
  std::string titleSource = Expressions::utf8(titleText);
  if (isAllDay) titleSource = removingAllDayMarkers(titleSource);
  const auto title = extractedTitle(titleSource);
  if (!title) return clarify;
  if (containsUnsupportedCalendarFields(transcript)) return clarify;

  const auto event = timing(date, isAllDay);
  if (!event) return clarify;
  if (!(event->start >= addingSeconds(now, earliestStartSeconds) && event->start <= addingSeconds(now, latestStartSeconds)))
    return clarify;
  auto payload = ConductorCalendarEventPayload::make(*title, event->start, event->end, isAllDay, timeZoneIdentifier_,
                                                     event->source);
  if (!payload) return clarify;
  const double duration = secondsBetween(event->start, event->end);
  if (!(duration >= minimumDurationSeconds && duration <= maximumDurationSeconds)) return clarify;
  return Result{Result::Event{std::move(*payload)}};
}

std::optional<CalendarEventCommandParser::Timing> CalendarEventCommandParser::timing(const CalendarDateMatch& match,
                                                                                     bool isAllDay) const {
  if (!isAllDay) {
    if (match.durationSeconds > 0)
      return Timing{match.start, addingSeconds(match.start, match.durationSeconds), ConductorCalendarDurationSource::spoken};
    return Timing{match.start, addingSeconds(match.start, defaultDurationSeconds),
                  ConductorCalendarDurationSource::defaultThirtyMinutes};
  }
  // From the start of the date's day to the start of the next, which on a day of a clock change
  // is not 24 hours away.
  std::unique_ptr<icu::Calendar> calendar(calendar_->clone());
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(millisecondsSince1970(match.start), status);
  for (UCalendarDateFields field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND})
    calendar->set(field, 0);
  const UDate start = calendar->getTime(status);
  calendar->add(UCAL_DATE, 1, status);
  const UDate end = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Timing{conductorDate(start), conductorDate(end), ConductorCalendarDurationSource::allDay};
}

CalendarEventCommandParseResult SystemTimeZoneCalendarEventCommandParser::parse(std::string_view transcript,
                                                                                std::string_view localeIdentifier,
                                                                                ConductorDate now) const {
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString hostIdentifier;
  host->getID(hostIdentifier);
  std::shared_ptr<const CalendarEventCommandParser> parser;
  {
    std::lock_guard lock(mutex_);
    if (!current_ || Expressions::utf16(current_->timeZoneIdentifier()) != hostIdentifier)
      current_ = std::make_shared<const CalendarEventCommandParser>(*host);
    parser = current_;
  }
  return parser->parse(transcript, localeIdentifier, now);
}

bool CalendarEventCommandParser::isCalendarWriteIntent(std::string_view transcript) {
  struct FoldedRow {
    std::vector<std::string> nouns;
    std::vector<std::string> verbs;
  };
  static const std::vector<FoldedRow> rows = [] {
    std::vector<FoldedRow> out;
    for (const CalendarWriteIntentWords& row : calendarWriteIntentWords()) {
      FoldedRow folded;
      for (auto noun : row.nouns) folded.nouns.push_back(foldForComparison(noun));
      for (auto verb : row.verbs) folded.verbs.push_back(foldForComparison(verb));
      out.push_back(std::move(folded));
    }
    return out;
  }();
  const std::string folded = foldForComparison(transcript);
  auto found = [&](const std::string& word) { return folded.find(word) != std::string::npos; };
  return std::any_of(rows.begin(), rows.end(), [&](const FoldedRow& row) {
    return std::any_of(row.nouns.begin(), row.nouns.end(), found) &&
           std::any_of(row.verbs.begin(), row.verbs.end(), found);
  });
}

bool CalendarEventCommandParser::containsUnsafeScalar(std::string_view text) {
  return ConductorValidation::containsUnsafeScalar(text);
}

std::optional<SupportedLanguage> CalendarEventCommandParser::supportedLanguage(std::string_view localeIdentifier) {
  icu::UnicodeString identifier = Expressions::utf16(localeIdentifier);
  identifier.findAndReplace(u"_", u"-");
  identifier.toLower(icu::Locale::getRoot());
  int32_t start = 0;
  while (start < identifier.length() && identifier.charAt(start) == u'-') ++start;
  int32_t end = identifier.indexOf(u'-', start);
  if (end < 0) end = identifier.length();
  const icu::UnicodeString first = identifier.tempSubStringBetween(start, end);
  static constexpr std::array<std::u16string_view, 7> codes = {u"ja", u"en", u"zh", u"ko", u"de", u"fr", u"es"};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (first == icu::UnicodeString(codes[i].data(), static_cast<int32_t>(codes[i].size())))
      return SupportedLanguages::allCases[i];
  }
  return std::nullopt;
}

bool CalendarEventCommandParser::containsRelativeDayTerm(std::string_view text, SupportedLanguage language) {
  const icu::UnicodeString text16 = Expressions::utf16(text);
  const auto days = relativeDayReplacements(language);
  const auto& patterns = Expressions::compiled().relativeDays[languageIndex(language)];
  for (std::size_t i = 0; i < days.size(); ++i) {
    const bool found = days[i].usesWordBoundaries
                           ? patterns[i] && Expressions::firstMatch(*patterns[i], text16).has_value()
                           : containsFolded(text16, days[i].term, plainTermFolding);
    if (found) return true;
  }
  return false;
}

std::optional<ConductorDate> CalendarEventCommandParser::addingDays(ConductorDate now, int days) const {
  std::unique_ptr<icu::Calendar> calendar(calendar_->clone());
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(millisecondsSince1970(now), status);
  calendar->add(UCAL_DATE, days, status);
  const UDate moved = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return conductorDate(moved);
}

std::string CalendarEventCommandParser::isoDateString(ConductorDate date) const {
  // The fields a "yyyy-MM-dd" pattern in "en_US_POSIX" writes, read from the calendar directly:
  // a date formatter costs more to copy than all the parse's other steps together.
  std::unique_ptr<icu::Calendar> calendar(calendar_->clone());
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(millisecondsSince1970(date), status);
  const int32_t year = calendar->get(UCAL_YEAR, status);
  const int32_t month = calendar->get(UCAL_MONTH, status) + 1;
  const int32_t day = calendar->get(UCAL_DATE, status);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day));
  return text;
}

std::string CalendarEventCommandParser::canonicalizingRelativeDays(std::string_view text,
                                                                   std::optional<SupportedLanguage> language,
                                                                   ConductorDate now) const {
  if (!language) return std::string(text);
  icu::UnicodeString text16 = Expressions::utf16(text);
  const auto days = relativeDayReplacements(*language);
  const auto& patterns = Expressions::compiled().relativeDays[languageIndex(*language)];
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto date = addingDays(now, days[i].offset);
    if (!date) continue;
    const icu::UnicodeString iso = Expressions::utf16(isoDateString(*date));
    std::vector<Range> ranges;
    if (days[i].usesWordBoundaries) {
      if (!patterns[i]) continue;
      for (const auto& match : Expressions::allMatches(*patterns[i], text16)) ranges.push_back(*match.group(0));
    } else {
      ranges = foldedOccurrences(text16, Expressions::utf16(days[i].term), plainTermFolding);
    }
    Expressions::replaceRanges(text16, ranges, iso);
  }
  std::string out = normalizingLocalizedTime(Expressions::utf8(text16), *language);
  if (*language == SupportedLanguage::japanese) out = canonicalizingYearlessJapaneseDates(out, now);
  return out;
}

std::string CalendarEventCommandParser::normalizingLocalizedTime(std::string_view text, SupportedLanguage language) {
  std::string out(text);
  for (const LocalizedTimePattern& pattern : localizedTimePatterns(language))
    out = applyingLocalizedTimePattern(pattern, out);
  return out;
}

std::string CalendarEventCommandParser::applyingLocalizedTimePattern(const LocalizedTimePattern& pattern,
                                                                     std::string_view text) {
  // The vocabulary's own patterns are compiled once; any other is compiled for this call.
  std::unique_ptr<icu::RegexPattern> own;
  const icu::RegexPattern* compiled = vocabularyPattern(pattern);
  if (!compiled) {
    own = Expressions::compile(pattern.expression, UREGEX_CASE_INSENSITIVE);
    compiled = own.get();
  }
  if (!compiled) return std::string(text);
  icu::UnicodeString text16 = Expressions::utf16(text);
  const auto matches = Expressions::allMatches(*compiled, text16);
  // Last to first, so that the ranges of earlier matches stay valid.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    if (auto replacement = rewrittenTime(pattern, *it, text16)) {
      const Range whole = *it->group(0);
      text16.replaceBetween(whole.first, whole.second, *replacement);
    }
  }
  return Expressions::utf8(text16);
}

std::optional<int> CalendarEventCommandParser::normalizedHour(int hour, std::optional<std::string_view> period,
                                                              const TimeSystem& timeSystem) {
  return CalendarSpokenTime::normalizedHour(hour, period, timeSystem);
}

std::string CalendarEventCommandParser::canonicalizingYearlessJapaneseDates(std::string_view text,
                                                                            ConductorDate now) const {
  const icu::RegexPattern* pattern = Expressions::compiled().yearlessJapaneseDate.get();
  if (!pattern) return std::string(text);
  std::unique_ptr<icu::Calendar> calendar(calendar_->clone());
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(millisecondsSince1970(now), status);
  const int32_t year = calendar->get(UCAL_YEAR, status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString prefix = Expressions::utf16(std::to_string(year) + "年");
  icu::UnicodeString text16 = Expressions::utf16(text);
  const auto matches = Expressions::allMatches(*pattern, text16);
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) text16.insert(it->group(0)->first, prefix);
  return Expressions::utf8(text16);
}

bool CalendarEventCommandParser::containsExplicitTime(std::string_view dateText) {
  const icu::RegexPattern* pattern = Expressions::compiled().explicitTime.get();
  return pattern && Expressions::firstMatch(*pattern, Expressions::utf16(dateText)).has_value();
}

bool CalendarEventCommandParser::containsAllDayMarker(std::string_view transcript) {
  const icu::UnicodeString text16 = Expressions::utf16(transcript);
  return std::any_of(allDayMarkers.begin(), allDayMarkers.end(),
                     [&](std::string_view marker) { return containsFolded(text16, marker, allDayMarkerFolding); });
}

std::string CalendarEventCommandParser::removingAllDayMarkers(std::string_view text) {
  icu::UnicodeString text16 = Expressions::utf16(text);
  for (std::string_view marker : allDayMarkers) {
    Expressions::replaceRanges(text16, foldedOccurrences(text16, Expressions::utf16(marker), allDayMarkerFolding),
                               icu::UnicodeString());
  }
  return Expressions::utf8(text16);
}

std::optional<std::string> CalendarEventCommandParser::extractedTitle(std::string_view titleText) {
  const icu::UnicodeString text16 = Expressions::utf16(titleText);
  for (const auto& pattern : Expressions::compiled().titles) {
    if (!pattern) continue;
    const auto match = Expressions::firstMatch(*pattern, text16);
    if (!match || match->groups.size() != 2 || !match->group(1)) continue;
    // The first expression that matches decides, even when its title is refused.
    const std::string group = Expressions::utf8(text16, *match->group(1));
    const std::string_view title = ConductorValidation::trimmed(group);
    if (title.empty() || scalarCount(title) > maximumTitleScalars || containsUnsafeScalar(title))
      return std::nullopt;
    return std::string(title);
  }
  return std::nullopt;
}

bool CalendarEventCommandParser::containsUnsupportedCalendarFields(std::string_view transcript) {
  // "url" is searched as a whole word (see the link-word expression); the others as text.
  static const std::vector<std::string> foldedWords = [] {
    std::vector<std::string> out;
    for (std::string_view word : unsupportedCalendarFieldWords)
      if (word != "url") out.push_back(foldForComparison(word));
    return out;
  }();
  const icu::UnicodeString folded = foldForComparison(Expressions::utf16(transcript));
  const std::string folded8 = Expressions::utf8(folded);
  if (std::any_of(foldedWords.begin(), foldedWords.end(),
                  [&](const std::string& word) { return folded8.find(word) != std::string::npos; }))
    return true;
  const icu::RegexPattern* linkWord = Expressions::compiled().linkWord.get();
  return linkWord && Expressions::firstMatch(*linkWord, folded).has_value();
}

}  // namespace kiv
