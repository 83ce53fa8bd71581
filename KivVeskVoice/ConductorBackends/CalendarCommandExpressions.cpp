#include "KivVeskVoice/ConductorBackends/CalendarCommandExpressions.h"

namespace kiv::CalendarCommandExpressions {

icu::UnicodeString utf16(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string utf8(const icu::UnicodeString& text, Range range) {
  std::string out;
  text.tempSubStringBetween(range.first, range.second).toUTF8String(out);
  return out;
}

std::unique_ptr<icu::RegexPattern> compile(std::string_view expression, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(utf16(expression), flags, parseError, status));
  return U_SUCCESS(status) ? std::move(pattern) : nullptr;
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

namespace {

std::optional<Match> current(icu::RegexMatcher& matcher) {
  UErrorCode status = U_ZERO_ERROR;
  Match match;
  for (int32_t g = 0; g <= matcher.groupCount(); ++g) {
    const int32_t start = matcher.start(g, status);
    const int32_t end = matcher.end(g, status);
    if (U_FAILURE(status)) return std::nullopt;
    match.groups.push_back(start < 0 ? std::nullopt : std::optional<Range>(Range{start, end}));
  }
  return match;
}

}  // namespace

std::vector<Match> allMatches(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  std::vector<Match> matches;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status)) return matches;
  while (matcher->find(status) && U_SUCCESS(status)) {
    if (auto match = current(*matcher)) matches.push_back(std::move(*match));
  }
  return matches;
}

std::optional<Match> firstMatch(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  return current(*matcher);
}

std::optional<Match> matchAt(const icu::RegexPattern& pattern, const icu::UnicodeString& text, std::int32_t start) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher->lookingAt(start, status) || U_FAILURE(status)) return std::nullopt;
  return current(*matcher);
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
