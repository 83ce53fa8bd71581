#pragma once
// ICU regular expressions over UTF-8 text, for the back-ends that read spoken commands and
// questions: conversion to and from ICU's UTF-16 text, compiling, and matches with their groups
// as ranges of the searched text.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::RegexText {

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

std::vector<Match> allMatches(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
std::optional<Match> firstMatch(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
// A match that begins exactly at `start`, or none.
std::optional<Match> matchAt(const icu::RegexPattern& pattern, const icu::UnicodeString& text, std::int32_t start);

}  // namespace kiv::RegexText
