#include "KivVeskVoice/ConductorBackends/CalendarCommandVocabulary.h"

namespace kiv {
namespace {

using Words = std::string_view;

constexpr Words japaneseNouns[] = {"予定", "カレンダー"};
constexpr Words japaneseVerbs[] = {"追加", "登録"};
constexpr Words englishNouns[] = {"calendar"};
constexpr Words englishVerbs[] = {"add", "create", "schedule"};
constexpr Words chineseNouns[] = {"日历", "行事历"};
constexpr Words chineseVerbs[] = {"添加", "新增", "加入", "创建"};
constexpr Words koreanNouns[] = {"캘린더", "달력", "일정"};
constexpr Words koreanVerbs[] = {"추가", "등록"};
constexpr Words germanNouns[] = {"kalender", "termin"};
constexpr Words germanVerbs[] = {"hinzufügen", "eintragen", "erstellen"};
constexpr Words frenchNouns[] = {"calendrier", "agenda"};
constexpr Words frenchVerbs[] = {"ajoute", "ajouter", "crée", "créer"};
constexpr Words spanishNouns[] = {"calendario"};
constexpr Words spanishVerbs[] = {"añade", "añadir", "agrega", "crear"};

constexpr CalendarWriteIntentWords writeIntentWords[] = {
    {SupportedLanguage::japanese, japaneseNouns, japaneseVerbs},
    {SupportedLanguage::english, englishNouns, englishVerbs},
    {SupportedLanguage::chinese, chineseNouns, chineseVerbs},
    {SupportedLanguage::korean, koreanNouns, koreanVerbs},
    {SupportedLanguage::german, germanNouns, germanVerbs},
    {SupportedLanguage::french, frenchNouns, frenchVerbs},
    {SupportedLanguage::spanish, spanishNouns, spanishVerbs},
};

constexpr RelativeDayReplacement japaneseDays[] = {{"明後日", 2, false}, {"明日", 1, false}, {"今日", 0, false}};
constexpr RelativeDayReplacement englishDays[] = {
    {"day after tomorrow", 2, true}, {"tomorrow", 1, true}, {"today", 0, true}};
constexpr RelativeDayReplacement chineseDays[] = {
    {"后天", 2, false}, {"後天", 2, false}, {"明天", 1, false}, {"今天", 0, false}};
constexpr RelativeDayReplacement koreanDays[] = {{"모레", 2, false}, {"내일", 1, false}, {"오늘", 0, false}};
constexpr RelativeDayReplacement germanDays[] = {{"übermorgen", 2, true}, {"morgen", 1, true}, {"heute", 0, true}};
// Both apostrophes of "today": the typographic one and the ASCII one.
constexpr RelativeDayReplacement frenchDays[] = {
    {"après-demain", 2, true}, {"demain", 1, true}, {"aujourd\u2019hui", 0, true}, {"aujourd'hui", 0, true}};
constexpr RelativeDayReplacement spanishDays[] = {{"pasado mañana", 2, true}, {"mañana", 1, true}, {"hoy", 0, true}};

TimeSystem twelveHour(std::vector<std::string_view> am, std::vector<std::string_view> pm, bool periodIsOptional) {
  return TimeSystem{TimeSystem::TwelveHour{std::move(am), std::move(pm), periodIsOptional}};
}
TimeSystem twentyFourHour() { return TimeSystem{TimeSystem::TwentyFourHour{}}; }

struct TimePatterns {
  std::vector<LocalizedTimePattern> japanese{
      {R"re((\d{4}-\d{2}-\d{2})\s*(?:の)?\s*(午前|午後)\s*(\d{1,2})\s*時(?:\s*(\d{1,2})\s*分)?)re",
        3, {4}, 2, twelveHour({"午前"}, {"午後"}, false)},
      {R"re((\d{4}-\d{2}-\d{2})\s*(?:の)?\s*(\d{1,2})\s*時(?:\s*(\d{1,2})\s*分)?)re",
        2, {3}, std::nullopt, twentyFourHour()},
  };
  std::vector<LocalizedTimePattern> english{
      {R"re((\d{4}-\d{2}-\d{2})\s+at\s+(\d{1,2})(?::(\d{2}))?\s*(am|pm)\b)re",
        2, {3}, 4, twelveHour({"am"}, {"pm"}, false)},
  };
  // The colon form of the minute first, then the 分 form.
  std::vector<LocalizedTimePattern> chinese{
      {R"re((\d{4}-\d{2}-\d{2})\s*(上午|下午)?\s*(\d{1,2})(?:[:：](\d{2}))?\s*(?:点|點|时|時)(?:\s*(\d{1,2})\s*分)?)re",
        3, {4, 5}, 2, twelveHour({"上午"}, {"下午"}, true)},
  };
  std::vector<LocalizedTimePattern> korean{
      {R"re((\d{4}-\d{2}-\d{2})\s*(오전|오후)\s*(\d{1,2})\s*시(?:\s*(\d{1,2})\s*분)?(?:에)?)re",
        3, {4}, 2, twelveHour({"오전"}, {"오후"}, false)},
  };
  std::vector<LocalizedTimePattern> german{
      {R"re((\d{4}-\d{2}-\d{2})\s+um\s+(\d{1,2})(?::(\d{2}))?\s+uhr\b)re",
        2, {3}, std::nullopt, twentyFourHour()},
  };
  std::vector<LocalizedTimePattern> french{
      {R"re((\d{4}-\d{2}-\d{2})\s+[àa]\s+(\d{1,2})(?:\s*(?::|h)\s*(\d{2}))?\s*h?)re",
        2, {3}, std::nullopt, twentyFourHour()},
  };
  std::vector<LocalizedTimePattern> spanish{
      {R"re((\d{4}-\d{2}-\d{2})\s+a\s+la(?:s)?\s+(\d{1,2})(?::(\d{2}))?)re",
        2, {3}, std::nullopt, twentyFourHour()},
  };
};

}  // namespace

std::span<const CalendarWriteIntentWords> calendarWriteIntentWords() { return writeIntentWords; }

std::span<const RelativeDayReplacement> relativeDayReplacements(SupportedLanguage language) {
  switch (language) {
    case SupportedLanguage::japanese: return japaneseDays;
    case SupportedLanguage::english: return englishDays;
    case SupportedLanguage::chinese: return chineseDays;
    case SupportedLanguage::korean: return koreanDays;
    case SupportedLanguage::german: return germanDays;
    case SupportedLanguage::french: return frenchDays;
    case SupportedLanguage::spanish: return spanishDays;
  }
  return {};
}

std::span<const LocalizedTimePattern> localizedTimePatterns(SupportedLanguage language) {
  static const TimePatterns patterns;
  switch (language) {
    case SupportedLanguage::japanese: return patterns.japanese;
    case SupportedLanguage::english: return patterns.english;
    case SupportedLanguage::chinese: return patterns.chinese;
    case SupportedLanguage::korean: return patterns.korean;
    case SupportedLanguage::german: return patterns.german;
    case SupportedLanguage::french: return patterns.french;
    case SupportedLanguage::spanish: return patterns.spanish;
  }
  return {};
}

}  // namespace kiv
