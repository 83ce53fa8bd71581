#pragma once
// The one gate every text passes on its way into the overlay: a single line, capped.
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

namespace VoiceOverlayDisplayText {

// The largest cap honoured; a larger `maximumScalars` counts as this.
inline constexpr std::int64_t scalarCap = 100000;

// Repairs invalid UTF-8, drops every whitespace character (judged by the first scalar of each
// grapheme cluster) at both ends and turns each run of them inside into one space. A result
// longer than `maximumScalars` Unicode scalars is cut on a grapheme boundary and ends in "…",
// the ellipsis counted in the limit. A limit below 1 gives the empty text.
std::string bounded(std::string_view text, std::int64_t maximumScalars);

// How long a notice the user must read stays up: 1 s plus 1 s for every 15 Unicode scalars (a
// slow pace, as the notice comes up while the user's attention is on the key and the field),
// each wide East Asian scalar counted twice, and never less than `minimumSeconds`. About 6 s
// for a sentence and a next step, in English as in Japanese.
double readingSeconds(std::string_view text, double minimumSeconds);

}  // namespace VoiceOverlayDisplayText

}  // namespace kiv
