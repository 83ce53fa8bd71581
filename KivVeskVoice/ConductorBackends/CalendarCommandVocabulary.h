#pragma once
// The fixed vocabulary of the calendar command parser in its seven languages: the words of a
// calendar write, the relative days, the spoken time forms, the all-day markers, the words of
// fields we do not support, the title expressions and the proof of an explicit time. Constant
// data compiled into the program; every expression is held exactly as it is matched.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

enum class SupportedLanguage { japanese, english, chinese, korean, german, french, spanish };

namespace SupportedLanguages {
inline constexpr std::array<SupportedLanguage, 7> allCases = {
    SupportedLanguage::japanese, SupportedLanguage::english, SupportedLanguage::chinese, SupportedLanguage::korean,
    SupportedLanguage::german,   SupportedLanguage::french,  SupportedLanguage::spanish};
}

// A command writes to the calendar when it holds a noun and a verb of one row.
struct CalendarWriteIntentWords {
  SupportedLanguage language;
  std::span<const std::string_view> nouns;
  std::span<const std::string_view> verbs;
};
std::span<const CalendarWriteIntentWords> calendarWriteIntentWords();

struct RelativeDayReplacement {
  std::string_view term;
  int offset;  // days from today
  bool usesWordBoundaries;
  friend bool operator==(const RelativeDayReplacement&, const RelativeDayReplacement&) = default;
};
// Longest term first, so that a term is replaced before the shorter terms it contains.
std::span<const RelativeDayReplacement> relativeDayReplacements(SupportedLanguage language);

struct TimeSystem {
  struct TwelveHour {
    std::vector<std::string_view> am;
    std::vector<std::string_view> pm;
    bool periodIsOptional = false;
    friend bool operator==(const TwelveHour&, const TwelveHour&) = default;
  };
  struct TwentyFourHour {
    friend bool operator==(const TwentyFourHour&, const TwentyFourHour&) = default;
  };
  using Value = std::variant<TwelveHour, TwentyFourHour>;
  Value value;
  friend bool operator==(const TimeSystem&, const TimeSystem&) = default;
};

// A spoken time after an ISO date (group 1 of every expression) and where its parts are.
struct LocalizedTimePattern {
  std::string_view expression;
  int hourGroup = 0;
  std::vector<int> minuteGroups;  // tried in order
  std::optional<int> periodGroup;
  TimeSystem timeSystem;
  friend bool operator==(const LocalizedTimePattern&, const LocalizedTimePattern&) = default;
};
// Applied in list order, each on the result of the one before.
std::span<const LocalizedTimePattern> localizedTimePatterns(SupportedLanguage language);

// Found in the text of the detected date, it proves that a time was said (it carries its own
// case-insensitive flag).
inline constexpr std::string_view explicitTimeExpression =
    R"re((?i)(\d{1,2}\s*(?:[:：]\s*\d{2}|時)|午前|午後|\b(?:am|pm)\b|\bat\s+\d{1,2}))re";

// One per language, in language order.
inline constexpr std::array<std::string_view, 7> allDayMarkers = {
    "終日", "all day", "全天", "종일", "ganztägig", "toute la journée", "todo el día"};

// Recurrence, attendees, invitations, places and links: a command naming one is refused.
inline constexpr std::array<std::string_view, 20> unsupportedCalendarFieldWords = {
    "毎週",     "毎月",     "繰り返し", "参加者", "招待", "場所", "url",  "every week", "every month", "recurring",
    "invite",   "attendee", "location", "重复",   "循环", "邀请", "地点", "반복",       "초대",        "장소"};

// Stands in for the detected date while the title is read; it is the same when escaped.
inline constexpr std::string_view calendarDateToken = "KIVVOICEDATETOKEN";

// A title expression is prefix + the escaped date token + suffix; group 1 is the title.
struct CalendarTitleExpression {
  std::string_view prefix;
  std::string_view suffix;
};
// Tried in this order.
inline constexpr std::array<CalendarTitleExpression, 11> calendarTitleExpressions = {{
    // Japanese, date first.
    {R"re(^\s*)re", R"re(\s*(?:に|、|,)?\s*(.+?)\s*を\s*(?:予定|カレンダー)\s*に\s*(?:追加|登録)(?:して|してください|して下さい)?\s*[。.!！]?\s*$)re"},
    // Japanese, calendar word first.
    {R"re(^\s*(?:予定|カレンダー)\s*に\s*)re", R"re(\s*(?:に|、|,)?\s*(.+?)\s*を\s*(?:追加|登録)(?:して|してください|して下さい)?\s*[。.!！]?\s*$)re"},
    // Japanese, title followed by 予定.
    {R"re(^\s*)re", R"re(\s*(?:に|、|,)?\s*(.+?)\s*(?:の)?\s*予定\s*を\s*(?:追加|登録)(?:して|してください|して下さい)?\s*[。.!！]?\s*$)re"},
    // English, date last.
    {R"re((?i)^\s*(?:please\s+)?(?:add|create)\s+(.+?)\s+(?:to|in)\s+(?:my\s+)?calendar\s*)re", R"re(\s*[.!]?\s*$)re"},
    // English, date before the calendar words.
    {R"re((?i)^\s*(?:please\s+)?(?:add|create)\s+(.+?)\s*)re", R"re(\s+(?:to|in)\s+(?:my\s+)?calendar\s*[.!]?\s*$)re"},
    // English, schedule.
    {R"re((?i)^\s*(?:please\s+)?schedule\s+(.+?)\s*)re", R"re(\s*[.!]?\s*$)re"},
    // Chinese, date first.
    {R"re(^\s*)re", R"re(\s*(?:把)?\s*(.+?)\s*(?:添加|加入|新增|创建)(?:到|至)?\s*(?:我的)?(?:日历|行事历)\s*[。！]?\s*$)re"},
    // Korean, date first.
    {R"re(^\s*)re", R"re(\s*(.+?)(?:을|를)\s*(?:캘린더|달력|일정)(?:에)?\s*(?:추가|등록)(?:해|해줘|해주세요)?\s*[.!]?\s*$)re"},
    // German, date first.
    {R"re((?i)^\s*)re", R"re(\s+(.+?)\s+(?:zum|in\s+den)\s+kalender\s+(?:hinzufügen|eintragen|erstellen)\s*[.!]?\s*$)re"},
    // French, date last.
    {R"re((?i)^\s*(?:ajoute|ajouter|crée|créer)\s+(.+?)\s+(?:à|au)\s+(?:mon\s+)?(?:calendrier|agenda)\s*)re", R"re(\s*[.!]?\s*$)re"},
    // Spanish, date last.
    {R"re((?i)^\s*(?:añade|añadir|agrega|crear)\s+(.+?)\s+(?:al|a\s+mi)\s+calendario\s*)re", R"re(\s*[.!]?\s*$)re"},
}};

// A month-day date written without its year (5月3日), not already after a year or a digit.
inline constexpr std::string_view yearlessJapaneseDateExpression = R"re((?<![年\d])(\d{1,2})月(\d{1,2})日)re";

}  // namespace kiv
