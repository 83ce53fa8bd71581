#include "KivVeskVoice/Overlay/VoiceOverlayPlacement.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

// A panel never gets closer than this to the visible frame's sides.
constexpr double sideMargin = 8;
// A floating panel's top sits this far below the menu bar.
constexpr double menuBarGap = 10;

}  // namespace

std::optional<VoiceOverlayPlacement> VoiceOverlayPlacement::compute(const std::optional<ScreenGeometry>& screen,
                                                                    const VoiceOverlayMetrics& metrics,
                                                                    bool isLauncher) {
  if (!screen) return std::nullopt;

  std::optional<double> notchCenterX;
  double gap = 0;
  if (screen->auxiliaryTopLeftArea && screen->auxiliaryTopRightArea) {
    const double left = screen->auxiliaryTopLeftArea->maxX();
    const double right = screen->auxiliaryTopRightArea->minX();
    gap = std::max(0.0, right - left);
    if (gap > 0) notchCenterX = (left + right) / 2;
  }
  // A broken reading (negative, not a number, infinite) means no inset.
  const double topInset = std::isfinite(screen->topInset) ? std::max(0.0, screen->topInset) : 0.0;

  VoiceOverlayPlacement placement;
  double width = metrics.width;
  double height = metrics.height;
  double verticalOffset = 0;
  if (notchCenterX && isLauncher) {
    // The launcher hangs just below the notch band.
    placement.isNotchAttached = true;
    placement.bridgeWidth = width;
    verticalOffset = topInset;
  } else if (notchCenterX) {
    // A session state covers the band around the notch and flares out below it.
    placement.isNotchAttached = true;
    const double shoulder = std::clamp(std::round(topInset * 0.3125), 8.0, 12.0);
    placement.bridgeWidth = gap + 2 * shoulder;
    width = std::max(width, placement.bridgeWidth);
    height += topInset;
    placement.topExtensionHeight = topInset;
  }
  placement.size = {width, height};
  placement.ordersOut = !placement.isNotchAttached && isLauncher;

  const double centerX = placement.isNotchAttached ? *notchCenterX : screen->frame.midX();
  double x = centerX - width / 2;
  x = std::max(x, screen->visibleFrame.minX() + sideMargin);
  x = std::min(x, screen->visibleFrame.maxX() - sideMargin - width);  // the right-hand limit wins
  const double y = placement.isNotchAttached ? screen->frame.maxY() - verticalOffset - height
                                             : screen->visibleFrame.maxY() - height - menuBarGap;
  placement.origin = {std::round(x), std::round(y)};
  return placement;
}

}  // namespace kiv
