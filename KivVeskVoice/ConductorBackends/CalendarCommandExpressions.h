#pragma once
// The calendar command parser's expressions, compiled once per process and shared read-only by
// every call (an ICU pattern is immutable; each search makes its own matcher), with the shared
// regular-expression helpers under the names its text steps use. Internal to the parser.
#include "KivVeskVoice/ConductorBackends/CalendarCommandVocabulary.h"
#include "KivVeskVoice/ConductorBackends/RegexText.h"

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

using RegexText::allMatches;
using RegexText::firstMatch;
using RegexText::Match;
using RegexText::matchAt;
using RegexText::Range;
using RegexText::utf16;
using RegexText::utf8;

// `expression` with every run of white space (\s* and \s+) made possessive: a run is taken
// whole and never given back. Beside a lazy title group or a second run, a run that is given
// back one character at a time makes a long stretch of spaces cost quadratic or cubic time;
// in these expressions what follows a run never begins with white space, so no match is lost.
std::string possessiveWhiteSpace(std::string_view expression);

// Every calendar expression is compiled through here, with its white space runs possessive.
// Null when the expression does not compile.
std::unique_ptr<icu::RegexPattern> compile(std::string_view expression, std::uint32_t flags);

// `literal` as an expression that matches exactly it.
std::string escapedPattern(std::string_view literal);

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
