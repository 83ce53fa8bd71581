#pragma once
// What a spoken fact question asks about: the name of the thing to look up on Wikidata and,
// when the question is phrased as one, that it asks for the thing's elevation. Read from the
// text alone, in Japanese, English, Chinese, Korean, German, French and Spanish phrasings.
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct WikidataFactIntent {
  enum class Property { elevation };

  // The name asked about, or the whole trimmed question when no elevation phrasing was found.
  // Never empty when `property` is set.
  std::string subject;
  std::optional<Property> property;

  // Never fails: a question of no known phrasing is a general intent.
  static WikidataFactIntent parse(std::string_view text);

  bool operator==(const WikidataFactIntent&) const = default;
};

}  // namespace kiv
