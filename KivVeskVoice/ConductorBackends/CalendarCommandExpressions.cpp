#include "KivVeskVoice/ConductorBackends/CalendarCommandExpressions.h"

namespace kiv::CalendarCommandExpressions {

std::string possessiveWhiteSpace(std::string_view expression) {
  std::string out;
  out.reserve(expression.size() + 8);
  bool inClass = false;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    const char c = expression[i];
    out.push_back(c);
    if (c == '[') inClass = true;
    if (c == ']') inClass = false;
    if (c != '\\' || i + 1 == expression.size()) continue;
    // An escape is two characters; only \s followed by * or + outside a class (and not already
    // followed by a possessive or lazy mark) changes.
    out.push_back(expression[++i]);
    if (inClass || expression[i] != 's' || i + 1 == expression.size()) continue;
    const char quantifier = expression[i + 1];
    if (quantifier != '*' && quantifier != '+') continue;
    out.push_back(quantifier);
    ++i;
    const bool marked = i + 1 < expression.size() && (expression[i + 1] == '+' || expression[i + 1] == '?');
    if (!marked) out.push_back('+');
  }
  return out;
}

std::unique_ptr<icu::RegexPattern> compile(std::string_view expression, std::uint32_t flags) {
  return RegexText::compile(possessiveWhiteSpace(expression), flags);
}

std::string escapedPattern(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte >= 0x80 || c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                       (c >= 'A' && c <= 'Z');
    // A backslash before any other ASCII character makes that character literal.
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void replaceRanges(icu::UnicodeString& text, const std::vector<Range>& ranges, const icu::UnicodeString& with) {
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) text.replaceBetween(it->first, it->second, with);
}

namespace {

Compiled compileAll() {
  Compiled out;
  for (SupportedLanguage language : SupportedLanguages::allCases) {
    const auto index = static_cast<std::size_t>(language);
    for (const RelativeDayReplacement& day : relativeDayReplacements(language)) {
      out.relativeDays[index].push_back(
          day.usesWordBoundaries
              ? compile("\\b" + escapedPattern(day.term) + "\\b", UREGEX_CASE_INSENSITIVE)
              : nullptr);
    }
    for (const LocalizedTimePattern& time : localizedTimePatterns(language))
      out.times[index].push_back(compile(time.expression, UREGEX_CASE_INSENSITIVE));
  }
  const std::string token = escapedPattern(calendarDateToken);
  for (const CalendarTitleExpression& title : calendarTitleExpressions)
    out.titles.push_back(compile(std::string(title.prefix) + token + std::string(title.suffix), 0));
  out.explicitTime = compile(explicitTimeExpression, 0);
  out.yearlessJapaneseDate = compile(yearlessJapaneseDateExpression, 0);
  // "url" only as a word of its own, by Unicode word boundaries: inside "Urlaub" or "curling"
  // it names no link.
  out.linkWord = compile("\\burl\\b", UREGEX_CASE_INSENSITIVE | UREGEX_UWORD);
  return out;
}

}  // namespace

const Compiled& compiled() {
  static const Compiled expressions = compileAll();
  return expressions;
}

}  // namespace kiv::CalendarCommandExpressions
