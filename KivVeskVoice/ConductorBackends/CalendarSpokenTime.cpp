#include "KivVeskVoice/ConductorBackends/CalendarSpokenTime.h"

#include "common/Overloaded.h"
#include "textcore/TextFolding.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace kiv::CalendarSpokenTime {

namespace Expressions = CalendarCommandExpressions;

std::optional<int> decimalInteger(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> normalizedHour(int hour, std::optional<std::string_view> period, const TimeSystem& timeSystem) {
  return std::visit(
      Overloaded{
          [&](const TimeSystem::TwentyFourHour&) -> std::optional<int> {
            if (hour < 0 || hour > 23) return std::nullopt;
            return hour;
          },
          [&](const TimeSystem::TwelveHour& twelve) -> std::optional<int> {
            if (!period) {
              if (!twelve.periodIsOptional || hour < 0 || hour > 23) return std::nullopt;
              return hour;
            }
            if (hour < 1 || hour > 12) return std::nullopt;
            const std::string folded = foldForComparison(*period);
            auto names = [&](const std::vector<std::string_view>& words) {
              return std::any_of(words.begin(), words.end(),
                                 [&](std::string_view word) { return foldForComparison(word) == folded; });
            };
            if (names(twelve.am)) return hour == 12 ? 0 : hour;
            if (names(twelve.pm)) return hour == 12 ? 12 : hour + 12;
            return std::nullopt;
          },
      },
      timeSystem.value);
}

namespace {

// Group `index` of the pattern in a match of its expression compiled without its first
// `groupShift` groups; the groups left out are never there.
std::optional<Expressions::Range> patternGroup(const Expressions::Match& match, int index, int groupShift) {
  if (groupShift > 0 && index <= groupShift) return std::nullopt;
  return match.group(index - groupShift);
}

// The minute from the first minute group that took part; 0 when none did. A minute group that
// took part but holds no number gives no minute.
std::optional<int> capturedMinute(const std::vector<int>& groups, int groupShift,
                                  const Expressions::Match& match, const icu::UnicodeString& text) {
  for (int group : groups) {
    if (auto range = patternGroup(match, group, groupShift)) return decimalInteger(Expressions::utf8(text, *range));
  }
  return 0;
}

}  // namespace

std::optional<Clock> spokenClock(const LocalizedTimePattern& pattern, const Expressions::Match& match,
                                 const icu::UnicodeString& text, int groupShift) {
  const auto hourRange = patternGroup(match, pattern.hourGroup, groupShift);
  if (!hourRange) return std::nullopt;
  const auto spokenHour = decimalInteger(Expressions::utf8(text, *hourRange));
  if (!spokenHour) return std::nullopt;
  const auto minute = capturedMinute(pattern.minuteGroups, groupShift, match, text);
  if (!minute) return std::nullopt;
  std::optional<std::string> period;
  if (pattern.periodGroup) {
    if (auto range = patternGroup(match, *pattern.periodGroup, groupShift)) period = Expressions::utf8(text, *range);
  }
  const auto hour = normalizedHour(*spokenHour, period, pattern.timeSystem);
  if (!hour || *minute < 0 || *minute > 59) return std::nullopt;
  return Clock{*hour, *minute};
}

}  // namespace kiv::CalendarSpokenTime
