#include "KivVeskVoice/ConductorBackends/WikidataFactIntent.h"

#include "KivVeskVoice/ConductorBackends/RegexText.h"
#include "common/TextUnits.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"

#include <unicode/locid.h>

#include <array>

namespace kiv {
namespace {

using RegexText::utf16;
using RegexText::utf8;

std::string lowercasedQuery(std::string_view text) {
  icu::UnicodeString lower = utf16(text);
  lower.toLower(icu::Locale::getRoot());
  return utf8(lower);
}

bool isQuestionTrim(char32_t c) { return c == U' ' || c == U'?' || c == U'\uFF1F'; }

std::string trimmedOfQuestionMarks(std::string_view text) { return std::string(trimScalars(text, isQuestionTrim)); }

// Texts compare as characters do: canonically equivalent texts are equal.
bool canonicallyEqual(std::string_view a, std::string_view b) { return safety_text::nfc(a) == safety_text::nfc(b); }

// The text split after its first `count` characters (grapheme clusters) as a byte offset, or
// nothing when it has fewer.
std::optional<std::size_t> offsetAfterCharacters(const std::vector<std::size_t>& boundaries, std::size_t count) {
  if (boundaries.size() - 1 < count) return std::nullopt;
  return boundaries[count];
}
std::optional<std::size_t> offsetBeforeLastCharacters(const std::vector<std::size_t>& boundaries, std::size_t count) {
  if (boundaries.size() - 1 < count) return std::nullopt;
  return boundaries[boundaries.size() - 1 - count];
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  auto cut = offsetAfterCharacters(graphemeBoundaries(text), graphemeCount(prefix));
  return cut && canonicallyEqual(text.substr(0, *cut), prefix);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  auto cut = offsetBeforeLastCharacters(graphemeBoundaries(text), graphemeCount(suffix));
  return cut && canonicallyEqual(text.substr(*cut), suffix);
}

std::string_view droppingFirst(std::string_view text, std::size_t characters) {
  auto cut = offsetAfterCharacters(graphemeBoundaries(text), characters);
  return cut ? text.substr(*cut) : std::string_view();
}

std::string_view droppingLast(std::string_view text, std::size_t characters) {
  auto cut = offsetBeforeLastCharacters(graphemeBoundaries(text), characters);
  return cut ? text.substr(0, *cut) : std::string_view();
}

constexpr std::array<std::string_view, 10> kJapaneseSuffixes = {
    "の高さはどのくらいですか", "の高さはどれくらいですか", "の高さは？", "の高さは?", "の高さ",
    "の標高はどのくらいですか", "の標高はどれくらいですか", "の標高は？", "の標高は?", "の標高",
};

constexpr std::array<std::string_view, 5> kPatterns = {
    // Chinese
    R"(^(.{1,160}?)(?:有多高|的(?:高度|海拔)(?:是多少)?)$)",
    // Korean
    R"(^(.{1,160}?)(?:의)?\s*(?:높이|해발)(?:는|은|가|이)?(?:\s*(?:얼마|얼마나))?(?:야|예요|인가요|입니까)?$)",
    // German
    R"(^(?:wie hoch ist|welche höhe hat)\s+(?:(?:der|die|das)\s+)?(.{1,160}?)$)",
    // French: the article is required
    R"(^(?:quelle est (?:la hauteur|l['’]altitude))\s+(?:(?:du|de la|de l['’]|de)\s+)(.{1,160}?)$)",
    // Spanish
    R"(^(?:cuánto mide|cuál es la altura de|qué altura tiene)\s+(?:(?:el|la)\s+)?(.{1,160}?)$)",
};

// The subject a pattern finds: only when its first match is the whole text and it has exactly
// one group. Compiled on every call; a pattern that does not compile finds nothing.
std::optional<std::string> patternSubject(std::string_view expression, const icu::UnicodeString& text) {
  auto pattern = RegexText::compile(expression, UREGEX_CASE_INSENSITIVE);
  if (!pattern) return std::nullopt;
  auto match = RegexText::firstMatch(*pattern, text);
  if (!match || match->groups.size() != 2 || match->group(0) != RegexText::Range{0, text.length()} ||
      !match->group(1))
    return std::nullopt;
  std::string subject = trimmedOfQuestionMarks(utf8(text, *match->group(1)));
  if (subject.empty()) return std::nullopt;
  return subject;
}

WikidataFactIntent elevationOf(std::string subject) {
  return {std::move(subject), WikidataFactIntent::Property::elevation};
}

}  // namespace

WikidataFactIntent WikidataFactIntent::parse(std::string_view text) {
  const std::string_view trimmed = safety_text::trimWhitespaceAndNewlines(text);
  // Outside text: invalid UTF-8 is repaired once here, so every step below reads valid text.
  const std::string owned = sanitizeUtf8(trimmed);
  const std::string_view t = owned;

  for (std::string_view suffix : kJapaneseSuffixes) {
    if (!hasSuffix(t, suffix)) continue;
    std::string_view subject = safety_text::trimWhitespaceAndNewlines(droppingLast(t, graphemeCount(suffix)));
    if (!subject.empty()) return elevationOf(std::string(subject));
  }

  // The English phrasings are matched on the lower-cased text and cut from the text as spoken.
  const std::string lower = lowercasedQuery(t);
  if (hasPrefix(lower, "how high is ")) {
    std::string subject = trimmedOfQuestionMarks(droppingFirst(t, 12));
    if (!subject.empty()) return elevationOf(std::move(subject));
  }
  for (std::string_view suffix : {std::string_view(" elevation"), std::string_view(" height")}) {
    if (!hasSuffix(lower, suffix)) continue;
    std::string subject = trimmedOfQuestionMarks(droppingLast(t, graphemeCount(suffix)));
    if (!subject.empty()) return elevationOf(std::move(subject));
  }

  const icu::UnicodeString whole = utf16(t);
  for (std::string_view expression : kPatterns)
    if (auto subject = patternSubject(expression, whole)) return elevationOf(std::move(*subject));

  return {std::string(t), std::nullopt};
}

}  // namespace kiv
