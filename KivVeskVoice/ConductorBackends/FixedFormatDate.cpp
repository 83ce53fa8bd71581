#include "KivVeskVoice/ConductorBackends/FixedFormatDate.h"

#include "KivVeskVoice/ConductorBackends/RegexText.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace kiv {

namespace {

bool isDateDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text has exactly the pattern's layout: one ASCII digit per letter of y, M, d, H,
// m and s, "XXX" as "Z" or an offset "+hh:mm", a quoted literal and any other character as
// written. ICU's own reader skips what it cannot place (a "T" between digits, say), so the
// layout is checked first.
bool hasLayout(std::string_view text, std::string_view pattern) {
  std::size_t t = 0;
  for (std::size_t p = 0; p < pattern.size();) {
    const char c = pattern[p];
    if (c == '\'') {
      const std::size_t close = pattern.find('\'', p + 1);
      if (close == std::string_view::npos) return false;
      const std::string_view literal = pattern.substr(p + 1, close - p - 1);
      if (text.substr(t, literal.size()) != literal) return false;
      t += literal.size();
      p = close + 1;
    } else if (pattern.substr(p, 3) == "XXX") {
      if (text.substr(t, 1) == "Z") {
        t += 1;
      } else {
        const std::string_view offset = text.substr(t, 6);
        if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || !isDateDigit(offset[1]) ||
            !isDateDigit(offset[2]) || offset[3] != ':' || !isDateDigit(offset[4]) || !isDateDigit(offset[5]))
          return false;
        t += 6;
      }
      p += 3;
    } else if (std::string_view("yMdHms").find(c) != std::string_view::npos) {
      if (t >= text.size() || !isDateDigit(text[t])) return false;
      ++t;
      ++p;
    } else {
      if (t >= text.size() || text[t] != c) return false;
      ++t;
      ++p;
    }
  }
  return t == text.size();
}

}  // namespace

std::optional<ConductorDate> readFixedFormatDate(std::string_view text, std::string_view pattern) {
  if (!hasLayout(text, pattern)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(RegexText::utf16(pattern), icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return std::nullopt;
  format.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  format.setLenient(false);
  const icu::UnicodeString input = RegexText::utf16(text);
  icu::ParsePosition position(0);
  const UDate date = format.parse(input, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return conductorDate(date);
}

}  // namespace kiv
