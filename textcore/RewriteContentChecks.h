#pragma once
// The text comparisons behind the content checks of a model rewrite: which scalars carry
// meaning, which words are Latin-script words, which fillers a rewrite may drop, and which
// punctuation, symbols and joiners a rewrite must neither add nor lose. Used only by
// RewriteSafetyPolicy; they read nothing of its configuration.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::rewrite_content {

using ScalarList = std::u32string;

// The letters, marks and numbers of a text, each lower-cased on its own, in order. Case,
// spacing, punctuation and symbols drop out.
ScalarList semanticScalars(std::string_view text);

// True when no value occurs in `candidate` more often than in `original`.
bool hasNoIntroducedSemanticScalars(const ScalarList& candidate, const ScalarList& original);

// Walks the original against the candidate, letting the original skip whole fillers; the text
// of the first scalar the candidate lost, or nothing when only fillers went.
std::optional<std::string> firstDisallowedSemanticDeletion(const ScalarList& original,
                                                           const ScalarList& candidate);

// Maximal runs of letters, marks, numbers and apostrophes that hold at least one Latin-script
// scalar, lower-cased scalar by scalar, in text order with repeats.
std::vector<std::string> latinWords(std::string_view text);
// Counts per word; canonically equivalent words share one entry (keyed by their NFC form).
std::unordered_map<std::string, std::int64_t> latinWordCounts(std::string_view text);

std::optional<std::string> firstIntroducedLatinWord(std::string_view original, std::string_view candidate);
// Dropped Latin fillers ("um", "uh", ...) are not reported.
std::optional<std::string> firstRemovedNonFillerLatinWord(std::string_view original,
                                                          std::string_view candidate);

// Counts of the scalars a rewrite may only carry over: punctuation outside the allowed
// formatting marks, symbols, and the joiners U+200C and U+200D. Ordered by scalar value.
std::map<char32_t, std::int64_t> restrictedScalarCounts(std::string_view text);

// The punctuation a rewrite may add or drop freely (55 scalars).
bool isAllowedFormattingPunctuation(char32_t scalar);

}  // namespace kiv::rewrite_content
