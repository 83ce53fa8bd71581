#pragma once
// The two values the fact lookup reads from a Wikidata entity data document: the title of the
// entity's page on one Wikipedia edition, and its elevation in metres. Each reader decodes the
// whole document itself and answers nothing for a document that does not decode, a missing
// entity or no usable value; nothing here fails loudly.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv::WikidataStructuredFactParser {

// The page title on the edition of `language` ("ja", "zh", "ko", "de", "fr", "es"; English
// for any other code), trimmed; nothing when it is empty, longer than 300 Unicode scalars or
// holds a control or format character.
std::optional<std::string> wikipediaSitelinkTitle(std::string_view document, std::string_view entityID,
                                                  std::string_view language);

// The elevation of the entity's statements of the best rank present ("preferred", else
// "normal"), in metres or kilometres; nothing when none is readable or they disagree
// materially, else the first.
std::optional<double> elevationMeters(std::string_view document, std::string_view entityID);

// Whether values differ by more than 1 % of the larger magnitude, and at least 10 m. Used by
// `elevationMeters` only; declared for its tests.
bool materiallyConflict(std::span<const double> values);

}  // namespace kiv::WikidataStructuredFactParser
