#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"

#include "common/TextUnits.h"
#include "textcore/TextBoundaries.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace kiv {

namespace {

constexpr std::string_view ellipsis = "\u2026";

bool startsWithWhitespace(std::string_view cluster) {
  std::size_t pos = 0;
  return u_hasBinaryProperty(static_cast<UChar32>(decodeScalar(cluster, pos)), UCHAR_WHITE_SPACE);
}

}  // namespace

std::string VoiceOverlayDisplayText::bounded(std::string_view text, std::int64_t maximumScalars) {
  if (maximumScalars < 1) return {};

  const std::string valid = sanitizeUtf8(text);
  GraphemeSegmenter segmenter;
  std::string collapsed;
  bool pendingSpace = false;
  {
    const std::vector<std::size_t> bounds = segmenter.boundaries(valid);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      std::string_view cluster(valid.data() + bounds[i], bounds[i + 1] - bounds[i]);
      if (startsWithWhitespace(cluster)) {
        pendingSpace = !collapsed.empty();
        continue;
      }
      if (pendingSpace) collapsed += ' ';
      pendingSpace = false;
      collapsed += cluster;
    }
  }
  if (collapsed.empty()) return {};

  const std::size_t limit = static_cast<std::size_t>(std::min(maximumScalars, scalarCap));
  if (scalarCount(collapsed) <= limit) return collapsed;
  if (maximumScalars == 1) return std::string(ellipsis);

  // Whole clusters while the count stays strictly below the limit, so the ellipsis fits.
  const std::vector<std::size_t> bounds = segmenter.boundaries(collapsed);
  std::size_t kept = 0;
  std::size_t end = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::size_t clusterScalars =
        scalarCount(std::string_view(collapsed.data() + bounds[i], bounds[i + 1] - bounds[i]));
    if (kept + clusterScalars >= limit) break;
    kept += clusterScalars;
    end = bounds[i + 1];
  }
  collapsed.resize(end);
  collapsed += ellipsis;
  return collapsed;
}

double VoiceOverlayDisplayText::readingSeconds(std::string_view text, double minimumSeconds) {
  constexpr double scalarsPerSecond = 15;
  // A wide character (kana, ideographs, Hangul, full-width forms) says about what two Latin
  // letters say: a Japanese sentence has about half the scalars of its English one and takes as
  // long to read, so it counts twice.
  const std::string valid = sanitizeUtf8(text);
  double scalars = 0;
  for (std::size_t pos = 0; pos < valid.size();) {
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(decodeScalar(valid, pos)), UCHAR_EAST_ASIAN_WIDTH);
    scalars += width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
  }
  return std::max(minimumSeconds, 1 + scalars / scalarsPerSecond);
}

}  // namespace kiv
