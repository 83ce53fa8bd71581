#pragma once
// The calendar command parser's expressions, compiled once per process and shared read-only by
// every call (an ICU pattern is immutable; each search makes its own matcher), and the few
// UTF-16 helpers its text steps share. Internal to the parser.
#include "KivVeskVoice/ConductorBackends/CalendarCommandVocabulary.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::CalendarCommandExpressions {

// [start, end) in UTF-16 units of the searched text.
using Range = std::pair<std::int32_t, std::int32_t>;

// Group 0 is the whole match; a group that took no part is absent.
struct Match {
  std::vector<std::optional<Range>> groups;
  std::optional<Range> group(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) return std::nullopt;
    return groups[static_cast<std::size_t>(index)];
  }
};

icu::UnicodeString utf16(std::string_view utf8);
std::string utf8(const icu::UnicodeString& text);
std::string utf8(const icu::UnicodeString& text, Range range);

// Null when the expression does not compile.
std::unique_ptr<icu::RegexPattern> compile(std::string_view expression, std::uint32_t flags);
// `literal` as an expression that matches exactly it.
std::string escapedPattern(std::string_view literal);

std::vector<Match> allMatches(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
std::optional<Match> firstMatch(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
// A match that begins exactly at `start`, or none.
std::optional<Match> matchAt(const icu::RegexPattern& pattern, const icu::UnicodeString& text, std::int32_t start);

// Replaces each range, from the last to the first so that earlier ranges stay valid. The
// ranges are in text order and do not overlap.
void replaceRanges(icu::UnicodeString& text, const std::vector<Range>& ranges, const icu::UnicodeString& with);

struct Compiled {
  static constexpr std::size_t languageCount = SupportedLanguages::allCases.size();
  // Per language, one per relative day in list order: the whole-word search, or null for a term
  // searched as plain text.
  std::array<std::vector<std::unique_ptr<icu::RegexPattern>>, languageCount> relativeDays;
  // Per language, one per time pattern in list order, compiled ignoring case.
  std::array<std::vector<std::unique_ptr<icu::RegexPattern>>, languageCount> times;
  std::vector<std::unique_ptr<icu::RegexPattern>> titles;
  std::unique_ptr<icu::RegexPattern> explicitTime;
  std::unique_ptr<icu::RegexPattern> yearlessJapaneseDate;
  std::unique_ptr<icu::RegexPattern> linkWord;
};
const Compiled& compiled();

}  // namespace kiv::CalendarCommandExpressions
