#include "KivVeskVoice/ConductorBackends/RegexText.h"

namespace kiv::RegexText {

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

}  // namespace kiv::RegexText
